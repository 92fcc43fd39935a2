// display_stretch.cpp: black point, white point and a midtones transfer curve from the histogram.
#include "display_stretch.h"

#include <algorithm>
#include <cmath>

namespace korvelux::live {

namespace {

// The brightness the sky is shown at.
constexpr double SKY_BRIGHTNESS = 0.25;
constexpr double BLACK_FRACTION = 0.001;

// The lowest value with at least `count` pixels at or below it.
unsigned valueAtCount(const std::array<std::uint32_t, 256> &histogram, std::uint64_t count) {
    std::uint64_t seen = 0;
    for (unsigned v = 0; v < 256; ++v) {
        seen += histogram[v];
        if (seen >= count) return v;
    }
    return 255;
}

// The midtones transfer function: 0 -> 0, 1 -> 1, m -> 0.5.
double midtones(double m, double x) {
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    return (m - 1) * x / ((2 * m - 1) * x - m);
}

} // namespace

StretchTable displayStretchOf(const std::array<std::uint32_t, 256> &histogram) {
    std::uint64_t total = 0;
    unsigned peak = 0;
    for (unsigned v = 0; v < 256; ++v) {
        total += histogram[v];
        if (histogram[v] != 0) peak = v;
    }
    StretchTable table{};
    if (total == 0) {
        for (unsigned v = 0; v < 256; ++v)
            table[v] = static_cast<std::uint8_t>(v);
        return table;
    }
    const unsigned black = valueAtCount(
        histogram, std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::ceil(total * BLACK_FRACTION))));
    const unsigned median = valueAtCount(histogram, (total + 1) / 2);
    if (peak <= black) {
        for (unsigned v = 0; v < 256; ++v)
            table[v] = static_cast<std::uint8_t>(v <= black ? 0 : std::min(255u, v - black));
        return table;
    }
    const double range = peak - black;
    const double sky = (median - black) / range;
    // The m that maps the sky to SKY_BRIGHTNESS; a sky already at or above it (or at black) is left linear.
    double m = 0.5;
    if (sky > 0 && sky < SKY_BRIGHTNESS)
        m = sky * (SKY_BRIGHTNESS - 1) / (2 * sky * SKY_BRIGHTNESS - sky - SKY_BRIGHTNESS);
    for (unsigned v = 0; v < 256; ++v) {
        const double x = (static_cast<double>(v) - black) / range;
        table[v] = static_cast<std::uint8_t>(std::lround(255 * midtones(m, x)));
    }
    return table;
}

void applyStretch(const StretchTable &table, std::span<std::uint8_t> pixels) {
    for (std::uint8_t &p : pixels)
        p = table[p];
}

} // namespace korvelux::live
