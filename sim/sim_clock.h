// sim_clock.h: the simulated camera's time, which may run faster than real time.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

namespace korvelux::sim {

// Camera time in milliseconds. With a scale of f, one real millisecond is f
// camera milliseconds; the driver's waits run on the same clock.
class SimClock {
  public:
    using RealClock = std::chrono::steady_clock;

    void setScale(double factor);
    double scale() const;
    double nowMs() const;
    // The real time point at which camera time reaches cameraMs.
    RealClock::time_point realTimeAt(double cameraMs) const;
    void sleepMs(double cameraMs) const;

  private:
    mutable std::mutex mutex_;
    double scale_ = 1.0;
    RealClock::time_point realBase_ = RealClock::now();
    double cameraBase_ = 0.0;
};

SimClock &simClock();

} // namespace korvelux::sim
