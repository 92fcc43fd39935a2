// frame_semaphore.cpp: a POSIX semaphore with a time-out on the monotonic clock.
#include "frame_semaphore.h"

#include <ctime>

namespace korvelux::client {

FrameSemaphore::FrameSemaphore() { sem_init(&semaphore_, 0, 0); }
FrameSemaphore::~FrameSemaphore() { sem_destroy(&semaphore_); }

bool FrameSemaphore::waitFor(std::chrono::milliseconds time) {
#if defined(__GLIBC__)
    // The monotonic clock, so a change of the wall clock neither shortens nor stretches the wait.
    constexpr clockid_t CLOCK = CLOCK_MONOTONIC;
#else
    constexpr clockid_t CLOCK = CLOCK_REALTIME; // what sem_timedwait measures against
#endif
    timespec deadline{};
    clock_gettime(CLOCK, &deadline);
    const long long ns = deadline.tv_nsec + (time.count() % 1000) * 1000000LL;
    deadline.tv_sec += static_cast<time_t>(time.count() / 1000 + ns / 1000000000LL);
    deadline.tv_nsec = static_cast<long>(ns % 1000000000LL);
#if defined(__GLIBC__)
    return sem_clockwait(&semaphore_, CLOCK, &deadline) == 0;
#else
    return sem_timedwait(&semaphore_, &deadline) == 0;
#endif
}

bool FrameSemaphore::tryTake() { return sem_trywait(&semaphore_) == 0; }

void FrameSemaphore::release() { sem_post(&semaphore_); }

void FrameSemaphore::drain() {
    while (tryTake()) {
    }
}

} // namespace korvelux::client
