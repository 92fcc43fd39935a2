// focus_metrics_fuzz.cpp: focus metrics of fuzzed images (any size, blobs anywhere, edges and corners included),
// held to what every result must satisfy; AddressSanitizer sees any read outside the image.
#include "fixtures/fuzz_input.h"
#include "korvelux/analysis/focus_metrics.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <vector>

namespace {

void check(bool ok, const char *what, unsigned w, unsigned h) {
    if (ok) return;
    std::fprintf(stderr, "focus metrics of %u x %u: %s\n", w, h, what);
    std::abort();
}

} // namespace

// Input: width and height (a word each, up to 400), the sky's level and noise, then blobs of 5 bytes each
// (column and row as words modulo the size, and a byte of radius and brightness).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    korvelux::fuzz::FuzzInput in({data, size});
    const unsigned w = in.word() % 401, h = in.word() % 401;
    const unsigned sky = in.byte(), noise = in.byte() % 16;
    std::vector<std::uint8_t> image(std::size_t{w} * h);
    unsigned seed = sky * 131 + noise;
    for (auto &p : image) {
        seed = seed * 1103515245u + 12345u;
        p = static_cast<std::uint8_t>(std::min(255u, sky + (noise == 0 ? 0 : (seed >> 16) % (noise + 1))));
    }
    while (!in.empty() && w > 0 && h > 0) {
        const unsigned cx = in.word() % w, cy = in.word() % h;
        const unsigned shape = in.byte();
        const int radius = static_cast<int>(shape % 16);
        const double level = 8.0 * (shape / 16 + 1);
        for (int dy = -2 * radius - 1; dy <= 2 * radius + 1; ++dy)
            for (int dx = -2 * radius - 1; dx <= 2 * radius + 1; ++dx) {
                const long x = static_cast<long>(cx) + dx, y = static_cast<long>(cy) + dy;
                if (x < 0 || y < 0 || x >= static_cast<long>(w) || y >= static_cast<long>(h)) continue;
                const double r2 = (dx * dx + dy * dy) / (0.5 + radius * radius);
                auto &p = image[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)];
                p = static_cast<std::uint8_t>(std::min(255.0, p + level * std::exp(-r2)));
            }
    }

    const korvelux::analysis::FocusMetrics m =
        korvelux::analysis::focusMetricsOf(korvelux::imaging::mosaicView(image, w, h));
    check(std::accumulate(m.histogram.begin(), m.histogram.end(), std::size_t{0}) == image.size(), "histogram", w, h);
    check(m.stars <= korvelux::analysis::MAX_MEASURED_STARS, "star count", w, h);
    check((m.stars == 0) == std::isnan(m.hfr) && (m.stars == 0) == std::isnan(m.fwhm), "NaN only without stars", w, h);
    check((m.stars == 0) == !m.brightest.has_value(), "a brightest star only with stars", w, h);
    check(std::isfinite(m.background) && std::isfinite(m.noise) && m.noise >= 0, "sky figures", w, h);
    if (m.brightest) {
        const auto &b = *m.brightest;
        check(b.x >= 0 && b.y >= 0 && b.x < w && b.y < h, "brightest star inside the image", w, h);
        check(b.hfr > 0 && b.fwhm > 0 && std::isfinite(b.hfr) && std::isfinite(b.fwhm), "brightest star's sizes", w, h);
        check(m.hfr > 0 && m.fwhm > 0 && std::isfinite(m.hfr) && std::isfinite(m.fwhm), "median sizes", w, h);
    }
    return 0;
}
