// platform_services_posix.cpp: threads, semaphores, sleeps and the message on POSIX.
#include "usb/platform_services.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits.h>
#include <pthread.h>
#include <semaphore.h>
#include <thread>

namespace korvelux::platform {

namespace {
// Small stacks are a Windows habit; POSIX needs at least PTHREAD_STACK_MIN,
// and sanitizer builds need room beyond that.
constexpr std::size_t MIN_STACK_BYTES = 256 * 1024;

// Adapts the argument-less entry to the signature pthread_create wants; the function pointer
// itself travels as the argument, so no allocation has to outlive startThread.
void *runEntry(void *arg) {
    reinterpret_cast<ThreadEntry>(arg)();
    return nullptr;
}
} // namespace

bool startThread(ThreadEntry entry, std::size_t stackBytes) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    // Nobody joins the thread, so it must be detached for its resources to be freed when the entry
    // returns.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // The largest of the three wins: a request for 65536 bytes is raised to at least 262144.
    pthread_attr_setstacksize(&attr, std::max<std::size_t>({stackBytes, MIN_STACK_BYTES, PTHREAD_STACK_MIN}));
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, runEntry, reinterpret_cast<void *>(entry));
    // The attributes are needed only during creation; destroying them does not affect the running
    // thread.
    pthread_attr_destroy(&attr);
    return rc == 0;
}

void releaseSemaphore(void *semaphore) {
    if (semaphore != nullptr) sem_post(static_cast<sem_t *>(semaphore));
}

void showMessage(const char *text, const char *caption) {
    std::fprintf(stderr, "%s\n%s\n", caption, text);
    std::fflush(stderr);
}

void sleepMs(std::uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// Counts from an unspecified start, so only differences between two readings mean anything;
// changes to the wall clock do not move it, which keeps deadlines built on it valid.
std::uint64_t monotonicMs() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

} // namespace korvelux::platform
