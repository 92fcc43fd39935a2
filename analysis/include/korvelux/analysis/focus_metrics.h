// focus_metrics.h: how sharp the stars of a frame are (HFR, FWHM, star count) and how it is exposed, as pure
// functions on the pixels, shared by the tool, the live view and the Python module.
#pragma once

#include "korvelux/imaging/image_view.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

namespace korvelux::analysis {

using imaging::MAX_ADU;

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
    // Per raw pixel, from the 2 x 2 cells, so the colours' different levels count in the background, not the noise.
    double background = 0; // ADU, sigma-clipped mean
    double noise = 0;      // ADU, sigma-clipped standard deviation of one pixel (that of a cell's sum, halved)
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
    // The star search stopped at its limit of areas (a frame of noise or a pattern): the figures are of the part
    // searched.
    bool searchCapped = false;
};

// How stars are found and which count. The image's 2 x 2 cells (one site of each colour) are summed, so the mosaic
// and a star's colour do not bias the search or the sizes. The sky's level and noise come from the cells by sigma
// clipping; a star is an area of cells, touching by a side or a corner, above the sky by DETECTION_SIGMAS times
// its noise (and by MIN_DETECTION_LEVELS at least, for a sky without noise). When no star counts that way, the
// search is made again on blocks of 4 x 4 cells, where stars far out of focus, whose light no single cell shows
// above the noise, stand out; they are measured on the cells all the same. Left out: an area of one cell (a hot
// pixel), an area with a site at MAX_ADU (saturated: its size is not its own), an area on the image's border or a
// star whose measuring circle leaves the image. Only the MAX_MEASURED_STARS brightest are measured; a search that
// finds more than 50 000 areas stops there (FocusMetrics::searchCapped), so a frame of noise or a pattern
// costs bounded time.
inline constexpr double DETECTION_SIGMAS = 5.0;
inline constexpr double MIN_DETECTION_LEVELS = 3.0; // ADU of a cell's sum of four sites
inline constexpr unsigned MAX_MEASURED_STARS = 1000;

// An 8-bit mosaic (one channel). Sizes of a binned frame are in its own pixels. Pixels that stop short of the
// image's rows count as an image of the whole rows they hold.
FocusMetrics focusMetricsOf(const imaging::ImageView &mosaic);

} // namespace korvelux::analysis
