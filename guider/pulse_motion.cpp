// pulse_motion.cpp: the share of a pulse's move an exposure's time-average did not see.
#include "pulse_motion.h"

#include <algorithm>

namespace korvelux::guider {
namespace {

// The integral over time, up to t, of the share of a pulse run by then: 0 before it starts, rising from 0 to 1 over
// its length, 1 after. Times in ms from the pulse's start.
double runShareIntegral(double t, double length) {
    if (t <= 0) return 0;
    if (length <= 0) return t;
    if (t < length) return t * t / (2 * length);
    return length / 2 + (t - length);
}

} // namespace

void PulseMotion::add(bool raAxis, Clock::time_point start, Ms length, Point move) {
    for (Pulse &p : pulses_) {
        if (p.raAxis != raAxis || p.start + std::chrono::duration_cast<Clock::duration>(p.length) <= start) continue;
        // Cut short where the new one begins: it moved the star only as far as it ran.
        const Ms ran = std::max(Ms(0), std::chrono::duration_cast<Ms>(start - p.start));
        if (p.length.count() > 0) p.move = p.move * (ran / p.length);
        p.length = ran;
    }
    pulses_.push_back({raAxis, start, length, move});
}

Point PulseMotion::unseen(Clock::time_point start, Ms length) {
    std::erase_if(pulses_, [&](const Pulse &p) {
        return p.start + std::chrono::duration_cast<Clock::duration>(p.length) <= start;
    });
    Point missed;
    for (const Pulse &p : pulses_) {
        const double from = std::chrono::duration_cast<Ms>(start - p.start).count();
        double seen = 0; // the share of the move the exposure's average shows
        if (length.count() > 0)
            seen =
                (runShareIntegral(from + length.count(), p.length.count()) - runShareIntegral(from, p.length.count())) /
                length.count();
        else
            seen = std::clamp(p.length.count() > 0 ? from / p.length.count() : (from >= 0 ? 1.0 : 0.0), 0.0, 1.0);
        missed = missed + p.move * (1 - seen);
    }
    return missed;
}

double PulseMotion::trail(Clock::time_point start, Ms length) const {
    double pixels = 0;
    for (const Pulse &p : pulses_) {
        const double from = std::chrono::duration_cast<Ms>(start - p.start).count();
        const double ran = std::min(from + length.count(), p.length.count()) - std::max(from, 0.0);
        if (ran > 0 && p.length.count() > 0) pixels += p.move.length() * ran / p.length.count();
    }
    return pixels;
}

} // namespace korvelux::guider
