// star_regions.h: the connected areas of cells above a threshold: the candidate stars of an image.
#pragma once

#include "super_pixels.h"

#include <cstdint>
#include <vector>

namespace korvelux::analysis::detail {

// One area of cells above the threshold, touching each other by a side or a corner. Coordinates are in cells.
struct StarRegion {
    unsigned cells = 0;
    unsigned left = 0, top = 0, right = 0, bottom = 0; // bounding box, inclusive
    double flux = 0;                                   // sum of (cell - sky) over the area
    double sumX = 0, sumY = 0;                         // flux-weighted, for the centroid
    bool saturated = false;                            // a site of the area is at MAX_ADU
    bool touchesEdge = false;                          // a cell of the area is on the image's border
};

// Bounds the work an image can cause: a frame of noise, a gradient or a pattern above the threshold in many
// places gives at most this many runs of cells and areas; the search stops there and says so.
inline constexpr std::size_t MAX_RUNS = 200000;
inline constexpr std::size_t MAX_REGIONS = 50000;

struct StarRegions {
    std::vector<StarRegion> regions;
    bool capped = false; // the search stopped early: rows below where it stopped were not searched
};

// Areas of cells whose value exceeds threshold, found in one pass over the rows of cells.
StarRegions starRegionsOf(const SuperPixels &sp, double sky, double threshold);

} // namespace korvelux::analysis::detail
