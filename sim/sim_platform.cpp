// sim_platform.cpp: the Platform of libkorvelux-sim: the system's services on the simulated camera's clock.
#include "sim/sim_platform.h"

#include "platform/never_destroyed.h"
#include "platform/system_platform.h"
#include "sim/sim_clock.h"

#include <mutex>

namespace korvelux::sim {

namespace {

std::mutex sleepMutex;
std::vector<std::uint32_t> sleeps;

// Threads, the semaphore and the message are the system's own; the driver's
// delays and its clock run on camera time, so that a test can run the fixed
// waits faster than real time and the camera sees them as the driver meant.
class SimPlatform final : public SystemPlatform {
  public:
    void sleepMs(std::uint32_t milliseconds) override {
        {
            std::lock_guard lock(sleepMutex);
            sleeps.push_back(milliseconds);
        }
        simClock().sleepMs(milliseconds);
    }
    std::uint64_t monotonicMs() override { return static_cast<std::uint64_t>(simClock().nowMs()); }
};

} // namespace

std::vector<std::uint32_t> driverSleeps() {
    std::lock_guard lock(sleepMutex);
    return sleeps;
}

void clearDriverSleeps() {
    std::lock_guard lock(sleepMutex);
    sleeps.clear();
}

} // namespace korvelux::sim

namespace korvelux {
Platform &platform() { return neverDestroyed<sim::SimPlatform>(); }
} // namespace korvelux
