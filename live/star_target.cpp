// star_target.cpp: the target found again in a square of the frame around where it was, measured there with the
// client's focus metrics, and checked for full-scale pixels at its core.
#include "star_target.h"

#include "korvelux/imaging/image_view.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace korvelux::live {

namespace {

// The search square is this many half-flux radii across: it holds a star far out of focus (a disc's HFR is about
// 0.7 of its radius) with sky around it, which the star search needs to see it.
constexpr double SEARCH_HFRS = 10;
// Around a point the user picked: a square that holds a disc of about 20 pixels' radius and few other stars; a
// full-scale core this near the point is the star picked (a tap lands on or beside a star).
constexpr unsigned PICK_SEARCH = 64;
constexpr double PICK_CORE = 8;
constexpr unsigned MIN_SEARCH = 32, MAX_SEARCH = 512;
// The zoom shows this many half-flux radii across, at least MIN_SPAN pixels.
constexpr double SPAN_HFRS = 6;
constexpr unsigned MIN_SPAN = 32;

struct Point {
    double x = 0, y = 0;
};

Point imageOf(const client::FrameGeometry &g, double sensorX, double sensorY) {
    const double b = g.binning;
    return {(sensorX - (b - 1) / 2) / b - g.window.x / g.binning, (sensorY - (b - 1) / 2) / b - g.window.y / g.binning};
}

Point sensorOf(const client::FrameGeometry &g, double x, double y) {
    const double b = g.binning;
    return {b * (g.window.x / g.binning + x) + (b - 1) / 2, b * (g.window.y / g.binning + y) + (b - 1) / 2};
}

unsigned even(double v) { return static_cast<unsigned>(std::max(0.0, v)) & ~1u; }

// A square of the mosaic starting on an even column and row, so it keeps the image's colour pattern.
struct Square {
    unsigned x = 0, y = 0, side = 0;
    std::vector<std::uint8_t> pixels;
};

Square squareAround(const client::Frame &frame, Point centre, unsigned side) {
    Square s;
    s.side = std::min({side, even(frame.width()), even(frame.height())});
    const unsigned maxX = frame.width() - s.side, maxY = frame.height() - s.side;
    s.x = std::min(even(centre.x - s.side / 2.0), maxX & ~1u);
    s.y = std::min(even(centre.y - s.side / 2.0), maxY & ~1u);
    s.pixels.resize(static_cast<std::size_t>(s.side) * s.side);
    const auto mosaic = frame.mosaic();
    for (unsigned row = 0; row < s.side; ++row)
        std::copy_n(mosaic.begin() + static_cast<std::ptrdiff_t>((s.y + row) * frame.width() + s.x), s.side,
                    s.pixels.begin() + static_cast<std::ptrdiff_t>(row * s.side));
    return s;
}

// The mean place of the full-scale pixels within radius of centre (in the square's pixels); none when there are none.
std::optional<Point> saturatedCore(const Square &s, Point centre, double radius) {
    double sumX = 0, sumY = 0;
    unsigned count = 0;
    for (unsigned row = 0; row < s.side; ++row)
        for (unsigned column = 0; column < s.side; ++column) {
            if (s.pixels[row * s.side + column] < imaging::MAX_ADU) continue;
            if (std::hypot(column - centre.x, row - centre.y) > radius) continue;
            sumX += column;
            sumY += row;
            ++count;
        }
    if (count == 0) return std::nullopt;
    return Point{sumX / count, sumY / count};
}

unsigned spanFor(double hfr, const client::Frame &frame) {
    const unsigned span = std::max(MIN_SPAN, static_cast<unsigned>(std::ceil(SPAN_HFRS * hfr)));
    return std::min({span, frame.width(), frame.height()});
}

} // namespace

void StarTarget::pick(double sensorX, double sensorY) {
    std::lock_guard lock(mutex_);
    held_ = Held{sensorX, sensorY, true, true, 0};
}

void StarTarget::release() {
    std::lock_guard lock(mutex_);
    held_.reset();
}

std::optional<TargetReport> StarTarget::follow(const client::Frame &frame, const analysis::FocusMetrics &metrics) {
    std::lock_guard lock(mutex_);
    const client::FrameGeometry &g = frame.geometry();
    if (!held_) {
        if (!metrics.brightest) return std::nullopt;
        const Point p = sensorOf(g, metrics.brightest->x, metrics.brightest->y);
        held_ = Held{p.x, p.y, false, false, metrics.brightest->hfr};
    }
    Held &held = *held_;
    TargetReport report;
    report.locked = held.locked;
    const Point at = imageOf(g, held.sensorX, held.sensorY);
    report.x = at.x;
    report.y = at.y;
    report.span = spanFor(held.hfr, frame);
    if (at.x < 0 || at.y < 0 || at.x >= frame.width() || at.y >= frame.height()) {
        report.warning = "the target star is outside this window";
        return report;
    }

    const unsigned side =
        held.hfr > 0 ? std::clamp(even(std::ceil(SEARCH_HFRS * held.hfr)), MIN_SEARCH, MAX_SEARCH) : PICK_SEARCH;
    const Square square = squareAround(frame, at, side);
    const Point local{at.x - square.x, at.y - square.y};
    const auto toFrame = [&](Point p) { return Point{p.x + square.x, p.y + square.y}; };
    const auto moveTo = [&](Point p) {
        const Point s = sensorOf(g, p.x, p.y);
        held.sensorX = s.x;
        held.sensorY = s.y;
        report.x = p.x;
        report.y = p.y;
    };

    // A saturated core first: the search leaves such a star out, and the nearest unsaturated one would take its
    // place unseen.
    const double coreRadius = held.fresh ? PICK_CORE : std::max(4.0, 1.5 * held.hfr);
    if (const auto core = saturatedCore(square, local, coreRadius)) {
        moveTo(toFrame(*core));
        report.saturated = true;
        report.warning = "the target star saturates: its size is not measured (lower the exposure or the gain, or "
                         "pick another star)";
        return report;
    }
    const analysis::FocusMetrics around =
        analysis::focusMetricsOf(imaging::mosaicView(square.pixels, square.side, square.side));
    // A star found further off than it could have moved since the last frame is another star.
    const double reach = held.fresh ? square.side / 2.0 : square.side / 4.0;
    if (around.brightest && std::hypot(around.brightest->x - local.x, around.brightest->y - local.y) <= reach) {
        const analysis::StarMeasure &star = *around.brightest;
        moveTo(toFrame({star.x, star.y}));
        report.found = true;
        report.star = star;
        report.star.x = report.x;
        report.star.y = report.y;
        held.hfr = star.hfr;
        held.fresh = false;
        report.span = spanFor(held.hfr, frame);
        return report;
    }
    report.warning = held.fresh ? "no star found near the point picked" : "the target star is not found here";
    if (!held.locked) {
        // Chosen, not picked: the brightest star of this frame is chosen again from the next frame.
        held_.reset();
        report.warning += "; the brightest star is chosen again";
    }
    return report;
}

} // namespace korvelux::live
