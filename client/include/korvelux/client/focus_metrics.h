// focus_metrics.h: how sharp the stars of a frame are (HFR, FWHM, star count) and how it is exposed, as pure
// functions on the pixels, shared by the tool, the live view and the Python module.
#pragma once

#include "korvelux/client/frame.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

namespace korvelux::client {

// One star as measured; positions and sizes are in pixels of the raw image (not of the 2 x 2 cells the stars are
// found on), with (0, 0) the centre of the image's first pixel.
struct StarMeasure {
    double x = 0, y = 0;
    double hfr = 0;  // half-flux radius
    double fwhm = 0; // full width at half maximum
    double flux = 0; // above the background, in ADU summed over the star
    unsigned peak = 0;
};

struct FocusMetrics {
    // Of the whole image.
    double background = 0; // ADU, sigma-clipped
    double noise = 0;      // ADU, sigma-clipped standard deviation
    unsigned peak = 0;     // brightest pixel, 0..MAX_ADU
    double saturatedPercent = 0;
    std::array<std::uint32_t, 256> histogram{};
    // Of the stars that count (hot pixels, saturated stars and stars touching the edge left out): medians, NaN when
    // there is no star.
    unsigned stars = 0;
    double hfr = std::numeric_limits<double>::quiet_NaN();
    double fwhm = std::numeric_limits<double>::quiet_NaN();
    // The brightest star that counts, for a zoom on it.
    std::optional<StarMeasure> brightest;
};

// An 8-bit mosaic of width x height pixels, row after row.
FocusMetrics focusMetricsOf(std::span<const std::uint8_t> mosaic, unsigned width, unsigned height);
FocusMetrics focusMetricsOf(const Frame &frame);

} // namespace korvelux::client
