// star_measure.h: the size and place of one star, measured on the cells about a candidate area.
#pragma once

#include "star_regions.h"
#include "super_pixels.h"

#include "korvelux/analysis/focus_metrics.h"

#include <optional>
#include <span>
#include <vector>

namespace korvelux::analysis::detail {

// The widest star measured: the measuring circle's radius in cells (a star defocused to 200 pixels across
// needs about 100). A larger one is not measured.
inline constexpr double MAX_APERTURE_CELLS = 160.0;

// Scratch space reused from star to star, so measuring many stars allocates once.
struct MeasureScratch {
    std::vector<double> radial; // flux by distance from the centre
};

// Measures the star about a region on the cells, in a circle fitted to it: centroid, half-flux radius and
// FWHM, corrected from cells to raw pixels. Nothing when the circle leaves the image or the light in it is not a
// star's (no flux above the sky, or narrower than one cell).
std::optional<StarMeasure> measureStar(const SuperPixels &sp, double sky, const StarRegion &region,
                                       MeasureScratch &scratch);

} // namespace korvelux::analysis::detail
