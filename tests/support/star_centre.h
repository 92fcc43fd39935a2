// star_centre.h: where the simulated camera's red star lies in an image, in sensor pixels, as a client computes it
// from the window it asked for: the check that a window is delivered exactly where it was asked.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace korvelux::test {

// The red-star scene's star, in sensor pixels. Only red sites see it, and a centroid of them lands on it within a
// tenth of a pixel at both binnings; an image one pixel off lands a whole pixel (two at binning 2) away.
inline constexpr double RED_STAR_SENSOR_X = 1024.5;
inline constexpr double RED_STAR_SENSOR_Y = 768.5;

struct ImagePoint {
    double x = 0, y = 0;           // the light's centroid, in image pixels
    unsigned peakX = 0, peakY = 0; // the brightest pixel
};

// The centroid of the light above the image's median (plus a margin for the noise); nothing when no light.
inline std::optional<ImagePoint> lightCentroid(std::span<const std::uint8_t> pixels, unsigned width, unsigned height) {
    if (pixels.empty() || width == 0) return std::nullopt;
    std::vector<std::uint8_t> sorted(pixels.begin(), pixels.end());
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2), sorted.end());
    const double floor = sorted[sorted.size() / 2] + 8.0;
    double sum = 0, sx = 0, sy = 0;
    ImagePoint p;
    std::uint8_t peak = 0;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const std::uint8_t v = pixels[std::size_t{y} * width + x];
            if (v > peak) {
                peak = v;
                p.peakX = x;
                p.peakY = y;
            }
            if (v <= floor) continue;
            sum += v - floor;
            sx += (v - floor) * x;
            sy += (v - floor) * y;
        }
    if (sum <= 0) return std::nullopt;
    p.x = sx / sum;
    p.y = sy / sum;
    return p;
}

// An image pixel in sensor pixels, for a window starting at sensor (windowX, windowY): at binning 2 the image
// starts at binned pixel (windowX / 2, windowY / 2), and binned pixel i lies at sensor pixel 2i.
inline double sensorColumn(double imageX, unsigned windowX, unsigned binning) {
    return binning == 2 ? 2.0 * (windowX / 2 + imageX) : windowX + imageX;
}
inline double sensorRow(double imageY, unsigned windowY, unsigned binning) {
    return binning == 2 ? 2.0 * (windowY / 2 + imageY) : windowY + imageY;
}

// The colour a pattern name ("GRBG", ...) gives an image pixel.
inline char colourAt(const char *pattern, unsigned x, unsigned y) { return pattern[(y % 2) * 2 + (x % 2)]; }

} // namespace korvelux::test
