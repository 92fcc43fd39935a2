// system_platform.h: the operating system's own delays, clock, threads, semaphores and message.
#pragma once

#include "platform/platform.h"

namespace korvelux {

// One implementation per operating system (POSIX, Windows). Not final: the
// simulated camera keeps the rest and replaces the clock and the delays.
class SystemPlatform : public Platform {
  public:
    void sleepMs(std::uint32_t milliseconds) override;
    std::uint64_t monotonicMs() override;
    // A joinable thread at the best priority the process may use.
    PlatformThread *startThread(ThreadEntry entry, std::size_t stackBytes) override;
    void joinThread(PlatformThread *thread) override;
    void releaseSemaphore(void *semaphore) override;
    // A modal box where the platform has one, else standard error.
    void showMessage(const char *text, const char *caption) override;
};

// The one SystemPlatform of the process, for the libraries on a real camera.
SystemPlatform &systemPlatform();

} // namespace korvelux
