// frame_geometry.cpp: image sizes and the colour-filter pattern of a window.
#include "frame_geometry.h"

namespace korvelux::tool {

// Plain arithmetic on a capture window: whether it fits the sensor, how large the raw and colour
// images come out, and which filter colours start the mosaic. The result of rawImageSize is what
// colourImageSize takes. No function here keeps state or talks to a camera.
bool windowOnSensor(const Window &window) {
    // Compared as differences, so no sum can wrap.
    return window.width > 0 && window.height > 0 && window.x < SENSOR_WIDTH && window.y < SENSOR_HEIGHT &&
           window.width <= SENSOR_WIDTH - window.x && window.height <= SENSOR_HEIGHT - window.y;
}

ImageSize rawImageSize(const Window &window, unsigned binning) {
    if (binning == 2) return {window.width / 2, window.height / 2};
    return {window.width, window.height};
}

// Without the test, a height of 0 would wrap to the largest unsigned value.
ImageSize colourImageSize(ImageSize raw) { return {raw.width, raw.height > 0 ? raw.height - 1 : 0}; }

std::string bayerPatternAt(unsigned columnParity, unsigned rowParity) {
    static constexpr char SENSOR_CELL[2][2] = {{'G', 'R'}, {'B', 'G'}}; // [row][column]
    std::string pattern;
    for (unsigned r = 0; r < 2; ++r)
        for (unsigned c = 0; c < 2; ++c)
            pattern += SENSOR_CELL[(rowParity + r) & 1][(columnParity + c) & 1];
    return pattern;
}

std::string bayerPattern(const Window &window, unsigned binning) {
    // Column 7 becomes 6 unbinned and 4 at binning 2. Both masks clear bit 0, so the row alone
    // decides: GRBG when y is even, BGGR when it is odd.
    const unsigned firstColumn = window.x & (binning == 2 ? ~3u : ~1u);
    return bayerPatternAt(firstColumn & 1, window.y & 1);
}

} // namespace korvelux::tool
