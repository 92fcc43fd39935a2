// colour_bytes.cpp: the channel reordering where Highway is not part of the build.
#include "colour_bytes.h"

namespace korvelux::client {

void swapRedAndBlue(std::uint8_t *bytes, std::size_t pixels) { scalar::swapRedAndBlue(bytes, pixels); }

void planesFromBgr(const std::uint8_t *bgr, std::uint8_t *red, std::uint8_t *green, std::uint8_t *blue,
                   std::size_t pixels) {
    scalar::planesFromBgr(bgr, red, green, blue, pixels);
}

} // namespace korvelux::client
