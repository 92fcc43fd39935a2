// sky_background.h: the level and noise of the sky behind the stars, from a histogram, by sigma clipping.
#pragma once

#include <cstdint>
#include <span>

namespace korvelux::analysis::detail {

struct SkyLevel {
    double mean = 0;  // of the values kept
    double sigma = 0; // their standard deviation
};

// Values further than CLIP_SIGMAS standard deviations from the median of those kept are dropped, again and again
// until none is (or after a few rounds): stars, hot pixels and saturated areas fall away and the sky stays.
// histogram[v] counts the values v. An empty histogram gives zeros.
inline constexpr double CLIP_SIGMAS = 3.0;
SkyLevel clippedLevel(std::span<const std::uint32_t> histogram);

} // namespace korvelux::analysis::detail
