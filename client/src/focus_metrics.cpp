// focus_metrics.cpp: the exposure figures of a frame and the medians of its stars' sizes.
#include "korvelux/client/focus_metrics.h"

#include "sky_background.h"
#include "star_measure.h"
#include "star_regions.h"
#include "super_pixels.h"

#include <algorithm>
#include <vector>

namespace korvelux::client {

namespace {

// Counts are added to what the histogram already holds, so metrics must come in fresh.
void exposureFigures(std::span<const std::uint8_t> pixels, FocusMetrics &metrics) {
    for (const std::uint8_t v : pixels)
        ++metrics.histogram[v];
    // The test runs before the decrement, so the body sees 255 down to 0 and the unsigned counter
    // never wraps inside it. The first filled bin from the top is the peak.
    for (unsigned value = 256; value-- > 0;)
        if (metrics.histogram[value] != 0) {
            metrics.peak = value;
            break;
        }
    if (!pixels.empty())
        metrics.saturatedPercent = 100.0 * metrics.histogram[MAX_ADU] / static_cast<double>(pixels.size());
}

// The region's bounds are in cells of two by two pixels and include both ends: cells 3 to 4 cover
// pixels 6 to 9. Hence the + 1 on the last row, and + 2 for the column end, which max_element
// leaves out.
unsigned peakOf(std::span<const std::uint8_t> mosaic, unsigned width, const detail::StarRegion &region) {
    unsigned peak = 0;
    for (unsigned y = 2 * region.top; y <= 2 * region.bottom + 1; ++y) {
        const std::uint8_t *row = mosaic.data() + std::size_t{y} * width;
        peak = std::max<unsigned>(peak, *std::max_element(row + 2 * region.left, row + 2 * region.right + 2));
    }
    return peak;
}

// Needs at least one value and reorders the vector. After nth_element nothing before the middle is
// larger than it, so for an even count the largest of that part is the other middle value: 4, 1,
// 3, 2 gives 3 and 2, so 2.5.
double medianOf(std::vector<double> &values) {
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    if (values.size() % 2 == 1) return *middle;
    return (*middle + *std::max_element(values.begin(), middle)) / 2.0;
}

} // namespace

FocusMetrics focusMetricsOf(std::span<const std::uint8_t> mosaic, unsigned width, unsigned height) {
    FocusMetrics metrics;
    // A short buffer is cut to its whole rows: 250 bytes at width 100 count as 2 rows. Without
    // this, first() below would reach past the span's end.
    if (mosaic.size() < std::size_t{width} * height)
        height = width == 0 ? 0 : static_cast<unsigned>(mosaic.size() / width);
    const auto pixels = mosaic.first(std::size_t{width} * height);
    exposureFigures(pixels, metrics);

    const detail::SuperPixels sp = detail::superPixelsOf(pixels, width, height);
    if (sp.cells.empty()) {
        // Too small for a cell: the pixels' own level, and no stars.
        const detail::SkyLevel sky = detail::clippedLevel(metrics.histogram);
        metrics.background = sky.mean;
        metrics.noise = sky.sigma;
        return metrics;
    }
    // These levels are in cell sums, four pixels each: a mean of 40 and a sigma of 6 are reported
    // as 10 and 3 per pixel. The threshold stays in cell units because the search runs on cells.
    // On a very even sky, where sigma nears 0, MIN_DETECTION_LEVELS sets the margin.
    const detail::SkyLevel sky = detail::clippedLevel(sp.histogram);
    metrics.background = sky.mean / 4.0;
    metrics.noise = sky.sigma / 2.0; // a cell sums four pixels of independent noise
    const double threshold = sky.mean + std::max(DETECTION_SIGMAS * sky.sigma, MIN_DETECTION_LEVELS);

    detail::StarRegions found = detail::starRegionsOf(sp, sky.mean, threshold);
    metrics.searchCapped = found.capped;
    std::vector<detail::StarRegion> &regions = found.regions;
    // Clipped or cut-off stars would give false sizes, so they go before the brightest are chosen
    // and take no place among them.
    std::erase_if(regions, [](const detail::StarRegion &r) { return r.cells < 2 || r.saturated || r.touchesEdge; });
    const auto measured = std::min<std::size_t>(regions.size(), MAX_MEASURED_STARS);
    // Only the first measured regions end up in order, brightest first; the rest are left unsorted
    // and are not looked at again.
    std::partial_sort(regions.begin(), regions.begin() + static_cast<std::ptrdiff_t>(measured), regions.end(),
                      [](const detail::StarRegion &a, const detail::StarRegion &b) { return a.flux > b.flux; });

    std::vector<double> hfrs, fwhms;
    hfrs.reserve(measured);
    fwhms.reserve(measured);
    detail::MeasureScratch scratch;
    for (std::size_t i = 0; i < measured; ++i) {
        std::optional<StarMeasure> star = detail::measureStar(sp, sky.mean, regions[i], scratch);
        // A region that yields no measurement is not replaced by the next fainter one, so the star
        // count can be below measured.
        if (!star) continue;
        star->peak = peakOf(pixels, width, regions[i]);
        hfrs.push_back(star->hfr);
        fwhms.push_back(star->fwhm);
        // Compared by the measured flux, which need not rank the stars as the regions' flux did.
        if (!metrics.brightest || star->flux > metrics.brightest->flux) metrics.brightest = star;
    }
    metrics.stars = static_cast<unsigned>(hfrs.size());
    if (!hfrs.empty()) {
        metrics.hfr = medianOf(hfrs);
        metrics.fwhm = medianOf(fwhms);
    }
    return metrics;
}

FocusMetrics focusMetricsOf(const Frame &frame) {
    return focusMetricsOf(frame.mosaic(), frame.width(), frame.height());
}

} // namespace korvelux::client
