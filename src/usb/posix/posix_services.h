// posix_services.h: the kernel services every POSIX backend shares.
#pragma once

#include "usb/usb_host.h"

#include <cstddef>
#include <cstdint>

namespace korvelux::posix {

// A detached thread at the best priority the process may use.
bool startThread(ThreadEntry entry, std::size_t stackBytes);
// sem_post on a sem_t*; a null semaphore is ignored.
void releaseSemaphore(void *semaphore);
// The driver's one message: caption and text on standard error.
void showMessage(const char *text, const char *caption);
void sleepMs(std::uint32_t milliseconds);
std::uint64_t monotonicMs();

} // namespace korvelux::posix
