// frame_geometry.h: the sensor, the window a capture asks for, the image it delivers and its colour-filter pattern.
#pragma once

#include <string>

namespace korvelux::tool {

inline constexpr unsigned SENSOR_WIDTH = 2048;
inline constexpr unsigned SENSOR_HEIGHT = 1536;
inline constexpr unsigned MAX_EXPOSURE_MS = 60000;

// A region of the sensor in unbinned sensor pixels.
struct Window {
    unsigned x = 0;
    unsigned y = 0;
    unsigned width = SENSOR_WIDTH;
    unsigned height = SENSOR_HEIGHT;
};

struct ImageSize {
    unsigned width = 0;
    unsigned height = 0;
    bool operator==(const ImageSize &) const = default;
};

// True when the window has pixels and lies wholly on the sensor.
bool windowOnSensor(const Window &window);

// The raw image the camera delivers for a window: halved (rounding down) at binning 2.
ImageSize rawImageSize(const Window &window, unsigned binning);

// Colour reconstruction pairs each row with the next, so a colour image has one row fewer.
ImageSize colourImageSize(ImageSize raw);

// The colour-filter pattern of the image's first two rows and columns as the
// FITS BAYERPAT keyword writes it, e.g. "GRBG". The sensor starts its window
// on an even column (a multiple of four at binning 2) whatever column was
// asked for, but on the row asked for, so only an odd first row shifts the
// pattern.
std::string bayerPattern(const Window &window, unsigned binning);

// The pattern of the 2 x 2 cell whose first pixel lies at sensor column and
// row parity (0 or 1); even rows of the sensor are green/red, odd rows blue/green.
std::string bayerPatternAt(unsigned columnParity, unsigned rowParity);

} // namespace korvelux::tool
