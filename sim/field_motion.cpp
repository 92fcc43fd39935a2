// field_motion.cpp: guide pulses as moves of the field over time, and a frame's path through them.
#include "sim/field_motion.h"

#include <algorithm>
#include <cmath>

namespace korvelux::sim {

namespace {
// Speed along an axis from its two direction bits.
double axisSpeed(bool plus, bool minus) { return GUIDE_PIXELS_PER_MS * ((plus ? 1 : 0) - (minus ? 1 : 0)); }
} // namespace

void FieldMotion::Axis::start(double nowMs, double pixelsPerMs, double durationMs) {
    stop(nowMs);
    if (pixelsPerMs == 0.0 || durationMs <= 0.0) return;
    moves_.push_back({nowMs, nowMs + durationMs, pixelsPerMs});
    while (moves_.size() > KEPT_MOVES) {
        const Move &m = moves_.front();
        base_ += m.pixelsPerMs * (m.toMs - m.fromMs);
        moves_.pop_front();
    }
}

void FieldMotion::Axis::stop(double nowMs) {
    if (moves_.empty()) return;
    Move &last = moves_.back();
    if (last.toMs <= nowMs) return;
    last.toMs = std::max(last.fromMs, nowMs);
}

double FieldMotion::Axis::at(double ms) const {
    double position = base_;
    for (const Move &m : moves_)
        position += m.pixelsPerMs * std::clamp(ms - m.fromMs, 0.0, m.toMs - m.fromMs);
    return position;
}

double FieldMotion::Axis::travel(double fromMs, double toMs) const {
    double pixels = 0.0;
    for (const Move &m : moves_) {
        const double overlap = std::min(toMs, m.toMs) - std::max(fromMs, m.fromMs);
        if (overlap > 0) pixels += std::abs(m.pixelsPerMs) * overlap;
    }
    return pixels;
}

void FieldMotion::pulse(double nowMs, std::uint16_t direction, std::int32_t xDuration, std::int32_t yDuration) {
    if (xDuration >= 0) x_.start(nowMs, axisSpeed(direction & 0x1, direction & 0x2), xDuration / 10.0);
    if (yDuration >= 0) y_.start(nowMs, axisSpeed(direction & 0x4, direction & 0x8), yDuration / 10.0);
}

void FieldMotion::stop(double nowMs, bool x, bool y) {
    if (x) x_.stop(nowMs);
    if (y) y_.stop(nowMs);
}

FieldOffset FieldMotion::at(double ms) const { return {x_.at(ms), y_.at(ms)}; }

FieldPath FieldMotion::path(double fromMs, double toMs) const {
    FieldPath p;
    const double travel = std::max(x_.travel(fromMs, toMs), y_.travel(fromMs, toMs));
    if (travel <= 0.0) {
        p.samples[0] = at(fromMs);
        return p;
    }
    p.count = static_cast<unsigned>(
        std::clamp(std::ceil(travel / PATH_SAMPLE_SPACING), 1.0, static_cast<double>(MAX_PATH_SAMPLES)));
    // Each sample stands for an equal share of the exposure, taken at its middle.
    const double step = (toMs - fromMs) / p.count;
    for (unsigned i = 0; i < p.count; ++i)
        p.samples[i] = at(fromMs + (i + 0.5) * step);
    return p;
}

void FieldMotion::reset() {
    x_ = {};
    y_ = {};
}

} // namespace korvelux::sim
