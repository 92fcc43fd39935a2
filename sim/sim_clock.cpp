// sim_clock.cpp: scaled camera time.
#include "sim/sim_clock.h"

#include <thread>

namespace korvelux::sim {

// Keeps camera time as a straight line through a base point: cameraBase_ plus the real time since
// realBase_, times scale_. Reading, inverting and sleeping use that line.
void SimClock::setScale(double factor) {
    // Written as a negation so that NaN is turned away along with zero and negatives; realTimeAt
    // divides by the scale.
    if (!(factor > 0.0)) return;
    std::lock_guard lock(mutex_);
    const auto now = RealClock::now();
    // Banks the time run at the old scale, so camera time does not jump.
    cameraBase_ += std::chrono::duration<double, std::milli>(now - realBase_).count() * scale_;
    realBase_ = now;
    scale_ = factor;
}

double SimClock::scale() const {
    std::lock_guard lock(mutex_);
    return scale_;
}

double SimClock::nowMs() const {
    std::lock_guard lock(mutex_);
    return cameraBase_ + std::chrono::duration<double, std::milli>(RealClock::now() - realBase_).count() * scale_;
}

SimClock::RealClock::time_point SimClock::realTimeAt(double cameraMs) const {
    std::lock_guard lock(mutex_);
    const double realMs = (cameraMs - cameraBase_) / scale_;
    return realBase_ +
           std::chrono::duration_cast<RealClock::duration>(std::chrono::duration<double, std::milli>(realMs));
}

void SimClock::sleepMs(double cameraMs) const {
    if (cameraMs <= 0) return;
    std::this_thread::sleep_until(realTimeAt(nowMs() + cameraMs));
}

SimClock &simClock() {
    static SimClock clock;
    return clock;
}

} // namespace korvelux::sim
