// sky_background.cpp: sigma clipping on a histogram, so each round costs its bins, not the image's pixels.
#include "sky_background.h"

#include <algorithm>
#include <cmath>

namespace korvelux::analysis::detail {

namespace {

constexpr int MAX_ROUNDS = 10;

struct Moments {
    double count = 0, mean = 0, sigma = 0, median = 0;
};

Moments momentsOf(std::span<const std::uint32_t> histogram, std::size_t lo, std::size_t hi) {
    Moments m;
    double sum = 0, sum2 = 0;
    for (std::size_t v = lo; v <= hi; ++v) {
        const double n = histogram[v];
        m.count += n;
        sum += n * static_cast<double>(v);
        sum2 += n * static_cast<double>(v) * static_cast<double>(v);
    }
    if (m.count == 0) return m;
    m.mean = sum / m.count;
    m.sigma = std::sqrt(std::max(0.0, sum2 / m.count - m.mean * m.mean));
    double below = 0;
    for (std::size_t v = lo; v <= hi; ++v) {
        below += histogram[v];
        if (below * 2 >= m.count) {
            m.median = static_cast<double>(v);
            break;
        }
    }
    return m;
}

// The median absolute deviation, scaled to a Gaussian's standard deviation: where clipping starts, since the plain
// standard deviation of an image with many stars can be so wide that the first round keeps them all.
double robustSigma(std::span<const std::uint32_t> histogram, double median, double count) {
    const auto m = static_cast<std::ptrdiff_t>(median);
    const auto bins = static_cast<std::ptrdiff_t>(histogram.size());
    double within = histogram[static_cast<std::size_t>(m)];
    for (std::ptrdiff_t d = 0; within * 2 < count; ++d) {
        if (m - d - 1 >= 0) within += histogram[static_cast<std::size_t>(m - d - 1)];
        if (m + d + 1 < bins) within += histogram[static_cast<std::size_t>(m + d + 1)];
        if (within * 2 >= count) return 1.4826 * static_cast<double>(d + 1);
    }
    return 0;
}

} // namespace

SkyLevel clippedLevel(std::span<const std::uint32_t> histogram) {
    if (histogram.empty()) return {};
    std::size_t lo = 0, hi = histogram.size() - 1;
    Moments m = momentsOf(histogram, lo, hi);
    if (m.count == 0) return {};
    m.sigma = robustSigma(histogram, m.median, m.count);
    for (int round = 0; round < MAX_ROUNDS; ++round) {
        // Half a level at least: values are whole numbers, and a sky of one value keeps that value.
        const double reach = CLIP_SIGMAS * std::max(m.sigma, 0.5);
        const auto newLo = static_cast<std::size_t>(std::max(0.0, std::ceil(m.median - reach)));
        const auto newHi =
            static_cast<std::size_t>(std::min(static_cast<double>(histogram.size() - 1), std::floor(m.median + reach)));
        if (newLo == lo && newHi == hi) break;
        const Moments kept = momentsOf(histogram, newLo, newHi);
        if (kept.count == 0) break;
        lo = newLo;
        hi = newHi;
        m = kept;
    }
    return {m.mean, m.sigma};
}

} // namespace korvelux::analysis::detail
