// star_finder.cpp: guide stars chosen and found again with the client layer's star measurement.
#include "star_finder.h"

#include "korvelux/analysis/focus_metrics.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvelux::guider {
namespace {

// A part of the mosaic starting on an even column and row, so its 2 x 2 cells are the frame's own.
struct Crop {
    unsigned x = 0, y = 0, width = 0, height = 0;
};

Crop evenCrop(const MosaicView &image, long left, long top, long right, long bottom) {
    left = std::clamp<long>(left, 0, image.width) & ~1L;
    top = std::clamp<long>(top, 0, image.height) & ~1L;
    right = std::clamp<long>(right, 0, image.width);
    bottom = std::clamp<long>(bottom, 0, image.height);
    Crop c;
    c.x = static_cast<unsigned>(left);
    c.y = static_cast<unsigned>(top);
    c.width = right > left ? static_cast<unsigned>((right - left) & ~1L) : 0;
    c.height = bottom > top ? static_cast<unsigned>((bottom - top) & ~1L) : 0;
    return c;
}

// The part of the mosaic in the crop, where it lies: a view with the frame's row stride.
analysis::FocusMetrics metricsOf(const MosaicView &image, const Crop &c) {
    imaging::ImageView part;
    const std::size_t first = std::size_t{c.y} * image.width + c.x;
    part.pixels = image.pixels.subspan(first, std::size_t{c.height - 1} * image.width + c.width);
    part.width = c.width;
    part.height = c.height;
    part.stride = image.width;
    return analysis::focusMetricsOf(part);
}

// Signal over noise of a star's light: its flux against the sky's noise over the pixels it covers (the star's own
// shot noise left out, as the sky's dominates for guide stars).
double snrOf(const analysis::StarMeasure &star, double noise) {
    const double radius = std::max(1.0, 2.0 * star.hfr);
    const double pixels = std::numbers::pi * radius * radius;
    return star.flux / (std::max(noise, 0.5) * std::sqrt(pixels));
}

std::optional<GuideStar> starOf(const analysis::FocusMetrics &m, const Crop &c) {
    if (!m.brightest) return std::nullopt;
    GuideStar s;
    s.position = {m.brightest->x + c.x, m.brightest->y + c.y};
    s.mass = m.brightest->flux;
    s.snr = snrOf(*m.brightest, m.noise);
    s.hfd = 2.0 * m.brightest->hfr;
    s.peak = m.brightest->peak;
    return s;
}

// The light of the 2 x 2 sites from (x, y): one site of each colour wherever it starts, so a star's colour and the
// mosaic do not pull a centroid taken on these sums, at the full resolution of the sensor.
double boxAt(const MosaicView &image, long x, long y) {
    const auto at = [&](long cx, long cy) { return double(image.pixels[std::size_t(cy) * image.width + cx]); };
    return at(x, y) + at(x + 1, y) + at(x, y + 1) + at(x + 1, y + 1);
}

struct Moments {
    double sum = 0, x = 0, y = 0, xx = 0, yy = 0, xy = 0;
};

// Moments of the light above the sky (sky per site) within radius of centre, over the 2 x 2 box sums, whose centre
// lies half a pixel right of and below the site they start at.
Moments momentsAbout(const MosaicView &image, Point centre, double radius, double sky, double floor = 0) {
    Moments m;
    const long x0 = std::max(0L, long(std::floor(centre.x - 0.5 - radius)));
    const long x1 = std::min<long>(long(image.width) - 2, long(std::ceil(centre.x - 0.5 + radius)));
    const long y0 = std::max(0L, long(std::floor(centre.y - 0.5 - radius)));
    const long y1 = std::min<long>(long(image.height) - 2, long(std::ceil(centre.y - 0.5 + radius)));
    for (long y = y0; y <= y1; ++y)
        for (long x = x0; x <= x1; ++x) {
            const double dx = x + 0.5 - centre.x, dy = y + 0.5 - centre.y;
            if (dx * dx + dy * dy > radius * radius) continue;
            const double v = boxAt(image, x, y) - 4 * sky;
            if (v <= floor) continue;
            m.sum += v;
            m.x += v * dx;
            m.y += v * dy;
            m.xx += v * dx * dx;
            m.yy += v * dy * dy;
            m.xy += v * dx * dy;
        }
    return m;
}

} // namespace

Point refineCentroid(const MosaicView &image, Point start, double radius, double sky) {
    Point c = start;
    for (int round = 0; round < 6; ++round) {
        const Moments m = momentsAbout(image, c, radius, sky);
        if (m.sum <= 0) break;
        const Point shift{m.x / m.sum, m.y / m.sum};
        c = c + shift;
        if (shift.length() < 0.002) break;
    }
    // Refining only sharpens the first measure; one that wandered off it followed noise or a neighbour.
    return (c - start).length() <= radius / 2 ? c : start;
}

double elongationAt(const MosaicView &image, Point centre, double radius, double sky, double noise) {
    // Only sums well above the sky's noise: the noise alone would make any spot look round.
    const Moments m = momentsAbout(image, centre, radius, sky, 3 * 2 * noise);
    if (m.sum <= 0) return 1.0;
    const double mx = m.x / m.sum, my = m.y / m.sum;
    const double sxx = m.xx / m.sum - mx * mx, syy = m.yy / m.sum - my * my, sxy = m.xy / m.sum - mx * my;
    const double mean = (sxx + syy) / 2, spread = std::sqrt((sxx - syy) * (sxx - syy) / 4 + sxy * sxy);
    const double small = mean - spread;
    return small > 1e-9 ? std::sqrt((mean + spread) / small) : 1e9;
}

namespace {

// The aperture a star's centroid and shape are taken in: wide enough for its light, not so wide that the sky's
// noise dominates.
double apertureOf(double hfd) { return std::clamp(1.5 * hfd, 4.0, 16.0); }

constexpr long MEASURE_MARGIN = 16; // pixels
// Square pixels of spread (the variance of the light about its centre, both axes together) below which a spot is a
// hot pixel: one site's light over the 2 x 2 sums gives 0.5, a star of 1 pixel's sigma about 2.5.
constexpr double MIN_STAR_SPREAD = 1.0;

} // namespace

std::vector<GuideStar> selectGuideStars(const MosaicView &image, const StarSearch &search) {
    if (image.width < 16 || image.height < 16 || image.pixels.size() < std::size_t{image.width} * image.height)
        return {};
    // The whole frame's sky, for the noise every star's SNR is measured against and the roundness check.
    const analysis::FocusMetrics whole =
        analysis::focusMetricsOf(imaging::mosaicView(image.pixels, image.width, image.height));
    // Tiles half overlapping, so a star cut by one tile's edge lies whole in the next.
    const unsigned tile = std::max(64u, std::min(image.width, image.height) / 4);
    const unsigned step = tile / 2;
    std::vector<GuideStar> found;
    for (unsigned top = 0; top + step < image.height || top == 0; top += step)
        for (unsigned left = 0; left + step < image.width || left == 0; left += step) {
            const Crop c = evenCrop(image, left, top, long{left} + tile, long{top} + tile);
            if (c.width < 8 || c.height < 8) continue;
            auto star = starOf(metricsOf(image, c), c);
            if (!star) continue;
            star->snr = snrOf({.hfr = star->hfd / 2, .flux = star->mass}, whole.noise);
            star->position = refineCentroid(image, star->position, apertureOf(star->hfd), whole.background);
            const Point p = star->position;
            const double margin = search.edgeMargin;
            if (p.x < margin || p.y < margin || p.x > image.width - 1 - margin || p.y > image.height - 1 - margin)
                continue;
            if (star->snr < search.minSnr || star->peak > search.maxPeakFraction * 255) continue;
            if (elongationAt(image, p, std::max(4.0, 2.0 * star->hfd), whole.background, whole.noise) >
                search.maxElongation)
                continue;
            found.push_back(*star);
        }
    std::sort(found.begin(), found.end(), [](const GuideStar &a, const GuideStar &b) { return a.snr > b.snr; });
    std::vector<GuideStar> chosen;
    for (const GuideStar &s : found) {
        if (chosen.size() >= search.maxStars) break;
        const bool apart = std::all_of(chosen.begin(), chosen.end(), [&](const GuideStar &c) {
            return (c.position - s.position).length() >= search.minSeparation;
        });
        if (apart) chosen.push_back(s);
    }
    return chosen;
}

std::optional<GuideStar> findStarNear(const MosaicView &image, Point expected, unsigned searchRadius, double minSnr) {
    if (image.pixels.size() < std::size_t{image.width} * image.height || image.width < 8 || image.height < 8)
        return std::nullopt;
    // The sky's level and noise about the star, from the client layer's measurement of a box wider than the search.
    const long r = long(searchRadius) + MEASURE_MARGIN;
    const Crop c = evenCrop(image, std::lround(expected.x) - r, std::lround(expected.y) - r,
                            std::lround(expected.x) + r + 2, std::lround(expected.y) + r + 2);
    if (c.width < 8 || c.height < 8) return std::nullopt;
    const analysis::FocusMetrics m = metricsOf(image, c);
    // The brightest spot of the search, a star or not, then its centroid. A star that saturates now and then in the
    // seeing is still found: it is the one being guided on, whatever its peak.
    const double sr = searchRadius;
    const long x0 = std::max(0L, long(std::floor(expected.x - sr))),
               x1 = std::min<long>(image.width - 2, long(expected.x + sr));
    const long y0 = std::max(0L, long(std::floor(expected.y - sr))),
               y1 = std::min<long>(image.height - 2, long(expected.y + sr));
    double best = -1;
    Point start;
    for (long y = y0; y <= y1; ++y)
        for (long x = x0; x <= x1; ++x) {
            const double dx = x + 0.5 - expected.x, dy = y + 0.5 - expected.y;
            if (dx * dx + dy * dy > sr * sr) continue;
            const double v = boxAt(image, x, y);
            if (v > best) best = v, start = {x + 0.5, y + 0.5};
        }
    if (best < 0) return std::nullopt;
    GuideStar star;
    star.hfd = m.brightest ? 2.0 * m.brightest->hfr : 0.0;
    // Without a measured size, the aperture of a star 4 px across.
    const double aperture = apertureOf(star.hfd > 0 ? star.hfd : 4.0);
    star.position = refineCentroid(image, start, aperture, m.background);
    const Moments light = momentsAbout(image, star.position, aperture, m.background);
    star.mass = light.sum / 4; // each site counted in four sums
    const double pixels = std::numbers::pi * aperture * aperture;
    star.snr = star.mass / (std::max(m.noise, 0.5) * std::sqrt(pixels));
    for (long y = std::max(0L, long(star.position.y - 2));
         y <= std::min<long>(image.height - 1, long(star.position.y + 2)); ++y)
        for (long x = std::max(0L, long(star.position.x - 2));
             x <= std::min<long>(image.width - 1, long(star.position.x + 2)); ++x)
            star.peak = std::max<unsigned>(star.peak, image.pixels[std::size_t(y) * image.width + x]);
    if (star.snr < minSnr || (star.position - expected).length() > sr) return std::nullopt;
    // A hot pixel is one site: its light spreads over no more than the 2 x 2 sums that hold it, a star's over
    // several pixels.
    const double noise = std::max(m.noise, 0.5);
    const Moments bright = momentsAbout(image, star.position, aperture, m.background, 3 * 2 * noise);
    if (bright.sum <= 0) return std::nullopt;
    const double bx = bright.x / bright.sum, by = bright.y / bright.sum;
    const double spread = (bright.xx + bright.yy) / bright.sum - bx * bx - by * by;
    if (spread < MIN_STAR_SPREAD) return std::nullopt;
    return star;
}

} // namespace korvelux::guider
