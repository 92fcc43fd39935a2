// focus_metrics.cpp: the exposure figures of a frame and the medians of its stars' sizes.
#include "korvelux/analysis/focus_metrics.h"

#include "sky_background.h"
#include "star_measure.h"
#include "star_regions.h"
#include "super_pixels.h"

#include <algorithm>
#include <vector>

namespace korvelux::analysis {

namespace {

void exposureFigures(std::span<const std::uint8_t> pixels, FocusMetrics &metrics) {
    for (const std::uint8_t v : pixels)
        ++metrics.histogram[v];
    for (unsigned value = 256; value-- > 0;)
        if (metrics.histogram[value] != 0) {
            metrics.peak = value;
            break;
        }
    if (!pixels.empty())
        metrics.saturatedPercent = 100.0 * metrics.histogram[MAX_ADU] / static_cast<double>(pixels.size());
}

unsigned peakOf(std::span<const std::uint8_t> mosaic, unsigned width, const detail::StarRegion &region) {
    unsigned peak = 0;
    for (unsigned y = 2 * region.top; y <= 2 * region.bottom + 1; ++y) {
        const std::uint8_t *row = mosaic.data() + std::size_t{y} * width;
        peak = std::max<unsigned>(peak, *std::max_element(row + 2 * region.left, row + 2 * region.right + 2));
    }
    return peak;
}

// Blocks of 4 x 4 cells (8 x 8 pixels) for the second search.
constexpr unsigned COARSE_FACTOR = 4;

// The areas that may be stars, found on cells or blocks of factor x factor cells and given in cells, brightest
// first, at most MAX_MEASURED_STARS of them.
std::vector<detail::StarRegion> candidates(const detail::SuperPixels &cells, const detail::SkyLevel &sky,
                                           unsigned factor, FocusMetrics &metrics) {
    const double threshold = sky.mean + std::max(DETECTION_SIGMAS * sky.sigma, MIN_DETECTION_LEVELS);
    detail::StarRegions found = detail::starRegionsOf(cells, sky.mean, threshold);
    metrics.searchCapped = metrics.searchCapped || found.capped;
    std::vector<detail::StarRegion> &regions = found.regions;
    std::erase_if(regions, [](const detail::StarRegion &r) { return r.cells < 2 || r.saturated || r.touchesEdge; });
    const auto kept = std::min<std::size_t>(regions.size(), MAX_MEASURED_STARS);
    std::partial_sort(regions.begin(), regions.begin() + static_cast<std::ptrdiff_t>(kept), regions.end(),
                      [](const detail::StarRegion &a, const detail::StarRegion &b) { return a.flux > b.flux; });
    regions.resize(kept);
    if (factor != 1)
        for (detail::StarRegion &r : regions) {
            // Block b covers cells factor * b .. factor * b + factor - 1, its centre at factor * b + (factor - 1) / 2.
            const double shift = (factor - 1) / 2.0;
            r.sumX = factor * r.sumX + shift * r.flux;
            r.sumY = factor * r.sumY + shift * r.flux;
            r.left *= factor;
            r.top *= factor;
            r.right = r.right * factor + factor - 1;
            r.bottom = r.bottom * factor + factor - 1;
        }
    return regions;
}

void measureStars(const detail::SuperPixels &sp, double sky, const std::vector<detail::StarRegion> &regions,
                  std::span<const std::uint8_t> pixels, unsigned width, FocusMetrics &metrics,
                  std::vector<double> &hfrs, std::vector<double> &fwhms) {
    detail::MeasureScratch scratch;
    for (const detail::StarRegion &region : regions) {
        std::optional<StarMeasure> star = detail::measureStar(sp, sky, region, scratch);
        if (!star) continue;
        star->peak = peakOf(pixels, width, region);
        hfrs.push_back(star->hfr);
        fwhms.push_back(star->fwhm);
        if (!metrics.brightest || star->flux > metrics.brightest->flux) metrics.brightest = star;
    }
}

double medianOf(std::vector<double> &values) {
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    if (values.size() % 2 == 1) return *middle;
    return (*middle + *std::max_element(values.begin(), middle)) / 2.0;
}

} // namespace

FocusMetrics focusMetricsOf(const imaging::ImageView &view) {
    unsigned width = view.width, height = view.height;
    std::vector<std::uint8_t> packedRows;
    std::span<const std::uint8_t> mosaic = view.pixels;
    if (!view.packed() && width != 0) {
        // The search walks rows that follow each other; a view into a larger image is copied row by row.
        const std::size_t stride = view.rowStride();
        const unsigned rows = mosaic.size() < width ? 0 : static_cast<unsigned>((mosaic.size() - width) / stride + 1);
        height = std::min(height, rows);
        packedRows.resize(std::size_t{width} * height);
        for (unsigned y = 0; y < height; ++y)
            std::copy_n(view.row(y), width, packedRows.data() + std::size_t{y} * width);
        mosaic = packedRows;
    }
    FocusMetrics metrics;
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
    const detail::SkyLevel sky = detail::clippedLevel(sp.histogram);
    metrics.background = sky.mean / 4.0;
    metrics.noise = sky.sigma / 2.0; // a cell sums four pixels of independent noise

    std::vector<double> hfrs, fwhms;
    measureStars(sp, sky.mean, candidates(sp, sky, 1, metrics), pixels, width, metrics, hfrs, fwhms);
    if (hfrs.empty() && sp.width >= 4 * COARSE_FACTOR && sp.height >= 4 * COARSE_FACTOR) {
        // Stars far out of focus spread their light over so many cells that none stands out alone: they are
        // found again on blocks of cells, and measured on the cells as before.
        const detail::SuperPixels blocks = detail::coarserCells(sp, COARSE_FACTOR);
        measureStars(sp, sky.mean, candidates(blocks, detail::clippedLevel(blocks.histogram), COARSE_FACTOR, metrics),
                     pixels, width, metrics, hfrs, fwhms);
    }
    metrics.stars = static_cast<unsigned>(hfrs.size());
    if (!hfrs.empty()) {
        metrics.hfr = medianOf(hfrs);
        metrics.fwhm = medianOf(fwhms);
    }
    return metrics;
}

} // namespace korvelux::analysis
