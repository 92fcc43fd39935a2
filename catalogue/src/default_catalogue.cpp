// default_catalogue.cpp: the index file the rig draws from when none is named.
#include "korvelux/catalogue/catalogue_sky.h"

#include <bit>
#include <cstdlib>
#include <filesystem>

namespace korvelux::catalogue {

namespace {
constexpr const char *DEBIAN_INDEX_FOLDER = "/usr/share/astrometry";
}

std::optional<std::string> defaultCatalogue() {
    if (const char *named = std::getenv("KORVELUX_SKY_CATALOGUE"); named != nullptr && *named != '\0')
        return std::string(named);
    // The lower the number, the smaller the quads and the denser the stars: the densest fills the field best.
    std::error_code error;
    std::optional<std::string> best;
    for (const auto &entry : std::filesystem::directory_iterator(DEBIAN_INDEX_FOLDER, error)) {
        const std::string name = entry.path().filename().string();
        const bool ours = std::endian::native == std::endian::little ? name.ends_with(".littleendian.fits")
                                                                     : name.ends_with(".bigendian.fits");
        if (!name.starts_with("index-tycho2-") || !ours) continue;
        if (!best || entry.path().string() < *best) best = entry.path().string();
    }
    return best;
}

} // namespace korvelux::catalogue
