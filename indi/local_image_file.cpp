// local_image_file.cpp: image file names in the upload folder.
#include "local_image_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace korvelux::indi {

namespace fs = std::filesystem;

namespace {

// Builds the path for the next saved image by filling in the prefix's placeholders. nextImagePath
// makes sure the folder exists, has highestIndex scan it for the last number used, and puts the
// next number and the local time into the name through replaceAll. replaceAll goes on searching
// behind the text it inserted, and the text it looks for must not be empty. No state is kept
// between calls: the folder's contents alone decide the index.
void replaceAll(std::string &text, const std::string &what, const std::string &with) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// The highest index already used: the number after the last '_' of each file whose name holds the prefix without
// its placeholders, as clients that read libindi's names expect.
int highestIndex(const fs::path &folder, const std::string &prefix, std::error_code &ec) {
    // The underscore goes with its placeholder: "M31_ISO8601_XXX" becomes "M31".
    std::string stem = prefix;
    replaceAll(stem, "_ISO8601", "");
    replaceAll(stem, "_XXX", "");
    int highest = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The stem may stand anywhere in the name, so "M31_Ha_007.fits" also counts for "M31".
        if (name.find(stem) == std::string::npos) continue;
        const auto underscore = name.find_last_of('_');
        if (underscore == std::string::npos) continue;
        // atoi stops at the first non-digit: "M31_007.fits" gives 7, and "M31_dark.fits" gives 0,
        // which changes nothing.
        highest = std::max(highest, std::atoi(name.c_str() + underscore + 1));
    }
    return highest;
}

std::string localTime(std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H-%M-%S", &local);
    return text;
}

} // namespace

std::optional<std::string> nextImagePath(const std::string &folder, const std::string &prefix,
                                         const std::string &extension, std::chrono::system_clock::time_point now,
                                         std::string &error) {
    std::error_code ec;
    if (!fs::exists(folder, ec)) fs::create_directories(folder, ec);
    if (ec) {
        error = "cannot create " + folder + ": " + ec.message();
        return std::nullopt;
    }
    // An empty folder gives 1. No file is created here, so two calls without a save between them
    // get the same index.
    const int index = highestIndex(folder, prefix, ec) + 1;
    if (ec) {
        error = "cannot read " + folder + ": " + ec.message();
        return std::nullopt;
    }
    std::string name = prefix;
    replaceAll(name, "ISO8601", localTime(now));
    char number[16];
    // Three digits are a minimum: 8 becomes "008", 1000 stays "1000".
    std::snprintf(number, sizeof number, "%03d", index);
    replaceAll(name, "XXX", number);
    return folder + "/" + name + "." + extension;
}

} // namespace korvelux::indi
