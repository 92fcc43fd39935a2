// system_platform_posix.cpp: threads, semaphores, sleeps, the clock and the message on POSIX.
#include "platform/system_platform.h"

#include "platform/never_destroyed.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits.h>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <thread>

namespace korvelux {

struct PlatformThread {
    pthread_t id;
};

namespace {
// Small stacks are a Windows habit; POSIX needs at least PTHREAD_STACK_MIN,
// and sanitizer builds need room beyond that.
constexpr std::size_t MIN_STACK_BYTES = 256 * 1024;

// Set once the system has refused a real-time thread for want of privilege.
// A refused creation costs about as much as a thread start, and a host that
// opens and closes the camera often would pay it each time: later threads go
// straight to the normal priority. A process does not gain that privilege
// while it runs.
std::atomic<bool> realTimeRefused{false};

void *runEntry(void *arg) {
    reinterpret_cast<ThreadEntry>(arg)();
    return nullptr;
}
} // namespace

PlatformThread *SystemPlatform::startThread(ThreadEntry entry, std::size_t stackBytes) {
    // The exposure thread should run ahead of everything else, as it does on
    // Windows at time-critical priority: ask for the top real-time priority,
    // and when the system refuses it (no privilege, a container), start at the
    // normal priority rather than not at all.
    const std::size_t stack =
        std::max<std::size_t>({stackBytes, MIN_STACK_BYTES, static_cast<std::size_t>(PTHREAD_STACK_MIN)});
    // Taken before the thread starts: a thread without its handle could never be joined.
    auto *handle = new (std::nothrow) PlatformThread{};
    if (handle == nullptr) return nullptr;
    for (const bool realTime : {true, false}) {
        if (realTime && realTimeRefused.load(std::memory_order_relaxed)) continue;
        pthread_attr_t attr;
        if (pthread_attr_init(&attr) != 0) break;
        pthread_attr_setstacksize(&attr, stack);
        if (realTime) {
            sched_param param{};
            param.sched_priority = sched_get_priority_max(SCHED_FIFO);
            if (pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED) != 0 ||
                pthread_attr_setschedpolicy(&attr, SCHED_FIFO) != 0 || param.sched_priority < 0 ||
                pthread_attr_setschedparam(&attr, &param) != 0) {
                pthread_attr_destroy(&attr);
                continue;
            }
        }
        const int rc = pthread_create(&handle->id, &attr, runEntry, reinterpret_cast<void *>(entry));
        pthread_attr_destroy(&attr);
        if (rc == 0) return handle;
        // Refused (EPERM without the right to real-time scheduling): the
        // next round starts the thread with default attributes.
        if (realTime && rc == EPERM) realTimeRefused.store(true, std::memory_order_relaxed);
    }
    delete handle;
    return nullptr;
}

void SystemPlatform::joinThread(PlatformThread *thread) {
    if (thread == nullptr) return;
    pthread_join(thread->id, nullptr);
    delete thread;
}

void SystemPlatform::releaseSemaphore(void *semaphore) {
    if (semaphore != nullptr) sem_post(static_cast<sem_t *>(semaphore));
}

void SystemPlatform::showMessage(const char *text, const char *caption) {
    std::fprintf(stderr, "%s\n%s\n", caption, text);
    std::fflush(stderr);
}

void SystemPlatform::sleepMs(std::uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::uint64_t SystemPlatform::monotonicMs() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

SystemPlatform &systemPlatform() { return neverDestroyed<SystemPlatform>(); }

} // namespace korvelux
