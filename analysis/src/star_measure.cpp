// star_measure.cpp: moments and enclosed flux in a circle about the star, and their correction for the cells.
//
// A cell sums 2 x 2 raw pixels, so the star seen on cells is the star blurred by a box of 2 pixels. The second
// moment of the cell values about the centroid exceeds the star's by the box's variance (1/12 cell^2 per axis,
// Sheppard's correction), and the enclosed flux, with each cell's light spread evenly over its square, sees a
// further 1/12 per axis. Both are taken out: the FWHM from the corrected second moment (2.3548 sigma of the
// Gaussian of that moment) and the half-flux radius scaled by how much the correction shrinks the star's size.
#include "star_measure.h"

#include <algorithm>
#include <cmath>

namespace korvelux::analysis::detail {

namespace {

constexpr double CELL_VARIANCE = 1.0 / 6.0; // 2 axes x 1/12 cell^2: what the summing into cells adds
constexpr double FWHM_PER_SIGMA = 2.3548200450309493;
constexpr int ROUNDS = 4; // centroid and circle refined this many times
constexpr double APERTURE_SIGMAS = 4.0;
constexpr double MIN_APERTURE = 2.5; // cells
constexpr std::size_t RADIAL_BINS = 2048;

struct CircleMoments {
    double flux = 0, x = 0, y = 0, m2 = 0;
};

// Flux, centroid and second moment of (cell - sky) within radius of (cx, cy).
CircleMoments momentsIn(const SuperPixels &sp, double sky, double cx, double cy, double radius) {
    const int x0 = static_cast<int>(std::floor(cx - radius)), x1 = static_cast<int>(std::ceil(cx + radius));
    const int y0 = static_cast<int>(std::floor(cy - radius)), y1 = static_cast<int>(std::ceil(cy + radius));
    const double r2 = radius * radius;
    double flux = 0, sx = 0, sy = 0, sxx = 0;
    for (int y = y0; y <= y1; ++y) {
        const double dy = y - cy;
        for (int x = x0; x <= x1; ++x) {
            const double dx = x - cx;
            const double d2 = dx * dx + dy * dy;
            if (d2 > r2) continue;
            const double v = sp.value(static_cast<unsigned>(x), static_cast<unsigned>(y)) - sky;
            flux += v;
            sx += v * dx;
            sy += v * dy;
            sxx += v * d2;
        }
    }
    CircleMoments m;
    m.flux = flux;
    if (!(flux > 0)) return m;
    m.x = cx + sx / flux;
    m.y = cy + sy / flux;
    // About the new centroid rather than the old centre.
    m.m2 = sxx / flux - (sx / flux) * (sx / flux) - (sy / flux) * (sy / flux);
    return m;
}

bool circleInside(const SuperPixels &sp, double cx, double cy, double radius) {
    return cx - radius >= 0 && cy - radius >= 0 && cx + radius <= sp.width - 1.0 && cy + radius <= sp.height - 1.0;
}

// The radius holding half the light within radius of (cx, cy), each cell's light spread evenly over its square
// (sampled k x k times). The circle lies inside the image.
double halfFluxRadius(const SuperPixels &sp, double sky, double cx, double cy, double radius, MeasureScratch &scratch) {
    const int k = std::clamp(static_cast<int>(std::ceil(16.0 / radius)), 1, 8);
    const double reach = radius + 1.0; // the corners of the cells on the circle
    const double binWidth = reach / RADIAL_BINS;
    scratch.radial.assign(RADIAL_BINS + 1, 0.0);
    const int x0 = static_cast<int>(std::floor(cx - radius)), x1 = static_cast<int>(std::ceil(cx + radius));
    const int y0 = static_cast<int>(std::floor(cy - radius)), y1 = static_cast<int>(std::ceil(cy + radius));
    const double r2 = radius * radius;
    const double share = 1.0 / (k * k);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const double dx = x - cx, dy = y - cy;
            if (dx * dx + dy * dy > r2) continue;
            const double v = (sp.value(static_cast<unsigned>(x), static_cast<unsigned>(y)) - sky) * share;
            for (int j = 0; j < k; ++j) {
                const double sy = dy + (j + 0.5) / k - 0.5;
                for (int i = 0; i < k; ++i) {
                    const double sx = dx + (i + 0.5) / k - 0.5;
                    const auto bin = static_cast<std::size_t>(std::sqrt(sx * sx + sy * sy) / binWidth);
                    scratch.radial[std::min(bin, RADIAL_BINS)] += v;
                }
            }
        }
    double total = 0;
    for (const double flux : scratch.radial)
        total += flux;
    double below = 0;
    for (std::size_t bin = 0; bin <= RADIAL_BINS; ++bin) {
        const double next = below + scratch.radial[bin];
        if (next >= total / 2 && scratch.radial[bin] > 0) {
            const double within = (total / 2 - below) / scratch.radial[bin];
            return (static_cast<double>(bin) + std::clamp(within, 0.0, 1.0)) * binWidth;
        }
        below = next;
    }
    return reach;
}

} // namespace

std::optional<StarMeasure> measureStar(const SuperPixels &sp, double sky, const StarRegion &region,
                                       MeasureScratch &scratch) {
    if (!(region.flux > 0)) return std::nullopt;
    double cx = region.sumX / region.flux, cy = region.sumY / region.flux;
    double radius =
        std::max(MIN_APERTURE, 0.5 * std::max(region.right - region.left, region.bottom - region.top) + 1.5);
    CircleMoments m;
    for (int round = 0; round < ROUNDS; ++round) {
        if (radius > MAX_APERTURE_CELLS || !circleInside(sp, cx, cy, radius)) return std::nullopt;
        m = momentsIn(sp, sky, cx, cy, radius);
        if (!(m.flux > 0) || !std::isfinite(m.x) || !std::isfinite(m.y)) return std::nullopt;
        cx = m.x;
        cy = m.y;
        const double sigma = std::sqrt(std::max(m.m2 - CELL_VARIANCE, 0.0) / 2.0);
        radius = std::max(MIN_APERTURE, APERTURE_SIGMAS * sigma + 1.0);
    }
    if (radius > MAX_APERTURE_CELLS || !circleInside(sp, cx, cy, radius)) return std::nullopt;
    m = momentsIn(sp, sky, cx, cy, radius);
    if (!(m.flux > 0) || !(m.m2 > CELL_VARIANCE)) return std::nullopt;
    // The enclosed light is taken about the centroid just found, which may have moved towards the edge.
    if (!circleInside(sp, m.x, m.y, radius)) return std::nullopt;
    const double halfFlux = halfFluxRadius(sp, sky, m.x, m.y, radius, scratch);

    StarMeasure star;
    // Cell (i, j) covers raw pixels 2i..2i+1, its centre at 2i + 0.5.
    star.x = 2.0 * m.x + 0.5;
    star.y = 2.0 * m.y + 0.5;
    const double starVariance = m.m2 - CELL_VARIANCE; // cells^2, both axes
    star.fwhm = 2.0 * FWHM_PER_SIGMA * std::sqrt(starVariance / 2.0);
    star.hfr = 2.0 * halfFlux * std::sqrt(starVariance / (m.m2 + CELL_VARIANCE));
    star.flux = m.flux;
    return star;
}

} // namespace korvelux::analysis::detail
