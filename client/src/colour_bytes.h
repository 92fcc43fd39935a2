// colour_bytes.h: the driver's blue, green, red bytes per pixel reordered as a colour image keeps them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvelux::client {

// pixels of blue, green, red at bytes turned into red, green, blue, in place.
void swapRedAndBlue(std::uint8_t *bytes, std::size_t pixels);

// pixels of blue, green, red at bgr into three planes of pixels bytes each.
void planesFromBgr(const std::uint8_t *bgr, std::uint8_t *red, std::uint8_t *green, std::uint8_t *blue,
                   std::size_t pixels);

namespace scalar {
// One pixel at a time: the tail of the vector routines, and all of the portable build.
inline void swapRedAndBlue(std::uint8_t *bytes, std::size_t pixels) {
    for (std::size_t i = 0; i < 3 * pixels; i += 3) {
        const std::uint8_t first = bytes[i];
        bytes[i] = bytes[i + 2];
        bytes[i + 2] = first;
    }
}
inline void planesFromBgr(const std::uint8_t *bgr, std::uint8_t *red, std::uint8_t *green, std::uint8_t *blue,
                          std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) {
        blue[i] = bgr[3 * i + 0];
        green[i] = bgr[3 * i + 1];
        red[i] = bgr[3 * i + 2];
    }
}
} // namespace scalar

} // namespace korvelux::client
