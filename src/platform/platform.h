// platform.h: what the driver asks of the operating system besides USB: delays, the clock, the exposure thread, the
// semaphore, the message.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvelux {

using ThreadEntry = void (*)();

// A thread the platform started; opaque to the driver, handed back to join it.
struct PlatformThread;

// The system services of the driver core. The libraries on a real camera use
// the operating system's own (SystemPlatform); the simulated camera replaces
// only the clock and the delays, so that its time can run faster than real
// time. The core never asks which one it runs on.
class Platform {
  public:
    virtual ~Platform() = default;

    // Every delay of the driver, in host time.
    virtual void sleepMs(std::uint32_t milliseconds) = 0;
    // A monotonic clock in host time: the same time as sleepMs and as the
    // time-outs of UsbHost::waitReadSlot.
    virtual std::uint64_t monotonicMs() = 0;

    // Starts a thread running entry at the highest priority the platform
    // grants; stackBytes is a request the platform may round up. Null when no
    // thread could be started; otherwise the thread must be joined.
    virtual PlatformThread *startThread(ThreadEntry entry, std::size_t stackBytes) = 0;
    // Waits until the thread's entry has returned and the thread is gone, and
    // lets go of its handle.
    virtual void joinThread(PlatformThread *thread) = 0;

    // Releases the caller's semaphore (a HANDLE or a sem_t*) by one; null is ignored.
    virtual void releaseSemaphore(void *semaphore) = 0;

    // The one message the driver shows; returns once it is dismissed.
    virtual void showMessage(const char *text, const char *caption) = 0;
};

// The platform this library was linked with.
Platform &platform();

} // namespace korvelux
