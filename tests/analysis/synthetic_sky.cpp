// synthetic_sky.cpp: Gaussian stars integrated over the pixels with the error function, then the sensor's sampling.
#include "synthetic_sky.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvelux::client::test {

// Builds a noisy 8-bit mosaic in two stages: add sums the stars' light into light_, and mosaic
// turns that sum into samples. mosaic leaves the sum as it is, so more stars can be added between
// calls. The generator moves on from call to call, so with noise a second mosaic differs from the
// first.
SyntheticSky::SyntheticSky(unsigned width, unsigned height, double background, double noise, unsigned seed)
    : width_(width), height_(height), background_(background), noise_(noise), random_(seed),
      light_(std::size_t{width} * height, 0.0) {}

void SyntheticSky::add(const SyntheticStar &star) {
    const int reach = static_cast<int>(std::ceil(6 * star.sigma)) + 1;
    // Clipping may leave an empty range: sigma 1 gives a reach of 7, so a star at x = -20 has x0 =
    // 0 and x1 = -13 and adds nothing.
    const int x0 = std::max(0, static_cast<int>(star.x) - reach);
    const int x1 = std::min(static_cast<int>(width_) - 1, static_cast<int>(star.x) + reach);
    const int y0 = std::max(0, static_cast<int>(star.y) - reach);
    const int y1 = std::min(static_cast<int>(height_) - 1, static_cast<int>(star.y) + reach);
    // The fraction of a unit Gaussian's light in [a - 0.5, a + 0.5] per axis.
    const double scale = star.sigma * std::numbers::sqrt2;
    const auto band = [&](double offset) {
        return 0.5 * (std::erf((offset + 0.5) / scale) - std::erf((offset - 0.5) / scale));
    };
    // The fractions from band sum to nearly 1 per axis, so this is the star's whole light. With
    // sigma 1 and peak 100 a pixel centred on the star gets 628.3 * 0.383 * 0.383, about 92.
    const double flux = star.peak * 2 * std::numbers::pi * star.sigma * star.sigma;
    for (int y = y0; y <= y1; ++y) {
        const double fy = band(y - star.y);
        for (int x = x0; x <= x1; ++x)
            light_[static_cast<std::size_t>(y) * width_ + x] += flux * fy * band(x - star.x);
    }
}

std::vector<std::uint8_t> SyntheticSky::mosaic() {
    std::normal_distribution<double> noise(0.0, noise_);
    std::vector<std::uint8_t> out(light_.size());
    for (unsigned y = 0; y < height_; ++y)
        for (unsigned x = 0; x < width_; ++x) {
            const double site = CHANNEL_SCALE[(y % 2) * 2 + x % 2];
            const std::size_t i = std::size_t{y} * width_ + x;
            // The noise is added after the site's scale, so it is equally strong in each colour.
            const double adu = (light_[i] + background_) * site + (noise_ > 0 ? noise(random_) : 0.0);
            out[i] = static_cast<std::uint8_t>(std::clamp(std::round(adu), 0.0, 255.0));
        }
    return out;
}

} // namespace korvelux::client::test
