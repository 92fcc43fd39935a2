// platform_services.h: the kernel services every backend of one platform shares.
#pragma once

#include "usb/usb_host.h"

#include <cstddef>
#include <cstdint>

namespace korvelux::platform {

// A detached thread at the best priority the process may use.
bool startThread(ThreadEntry entry, std::size_t stackBytes);
// Releases the caller's semaphore (sem_t* on POSIX, HANDLE on Windows) by one; null is ignored.
void releaseSemaphore(void *semaphore);
// The driver's one message: a modal box where the platform has one, else standard error.
void showMessage(const char *text, const char *caption);
void sleepMs(std::uint32_t milliseconds);
std::uint64_t monotonicMs();

} // namespace korvelux::platform
