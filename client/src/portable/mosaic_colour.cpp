// mosaic_colour.cpp: colour from the mosaic where Highway is not part of the build, one pixel at a time.
#include "mosaic_colour.h"

namespace korvelux::client {

void colourInterleaved(const LinedMosaic &mosaic, std::uint8_t *rgb) {
    scalar::colourFrame(mosaic, [&](std::size_t i) { return scalar::Interleaved{rgb + 3 * mosaic.width * i}; });
}

void colourPlanes(const LinedMosaic &mosaic, std::uint8_t *red, std::uint8_t *green, std::uint8_t *blue) {
    const std::size_t w = mosaic.width;
    scalar::colourFrame(mosaic, [&](std::size_t i) {
        return scalar::Planes{red + w * i, green + w * i, blue + w * i};
    });
}

} // namespace korvelux::client
