// field_motion.cpp: guide pulses as moves of the field over time, and a frame's path through them.
#include "sim/field_motion.h"

#include <algorithm>
#include <cmath>

namespace korvelux::sim {

namespace {
// Speed along an axis from its two direction bits.
double axisSpeed(double rate, bool plus, bool minus) { return rate * ((plus ? 1 : 0) - (minus ? 1 : 0)); }
} // namespace

void FieldMotion::Axis::start(double nowMs, double pixelsPerMs, double durationMs, double backlashMs) {
    stop(nowMs);
    if (pixelsPerMs == 0.0 || durationMs <= 0.0) return;
    const int sign = pixelsPerMs > 0 ? 1 : -1;
    if (lastSign_ != 0 && sign != lastSign_) slackLeftMs_ = backlashMs;
    lastSign_ = sign;
    // The drive turns from the start; the field follows once the gears mesh again.
    const double slack = std::min(slackLeftMs_, durationMs);
    slackLeftMs_ -= slack;
    if (slack >= durationMs) {
        moves_.push_back({nowMs + durationMs, nowMs + durationMs, pixelsPerMs, slack});
        return;
    }
    moves_.push_back({nowMs + slack, nowMs + durationMs, pixelsPerMs, slack});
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
    // Slack not yet taken up when the pulse ends stays to be taken up by the next one in this direction.
    const double startedMs = last.fromMs - last.slackMs;
    if (nowMs < last.fromMs) slackLeftMs_ += last.fromMs - std::max(nowMs, startedMs);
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
    if (xDuration >= 0) x_.start(nowMs, axisSpeed(xRate_, direction & 0x1, direction & 0x2), xDuration / 10.0);
    if (yDuration >= 0)
        y_.start(nowMs, axisSpeed(yRate_, direction & 0x4, direction & 0x8), yDuration / 10.0, yBacklashMs_);
}

void FieldMotion::setRates(double xPixelsPerMs, double yPixelsPerMs, double yBacklashMs) {
    xRate_ = xPixelsPerMs;
    yRate_ = yPixelsPerMs;
    yBacklashMs_ = yBacklashMs;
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
