// system_platform_windows.cpp: threads, semaphores, sleeps, the clock and the message box on Windows.
#include "platform/system_platform.h"

#include "platform/never_destroyed.h"

#include <windows.h>

#include <process.h>

namespace korvelux {

namespace {
unsigned __stdcall runEntry(void *arg) {
    reinterpret_cast<ThreadEntry>(arg)();
    return 0;
}
} // namespace

bool SystemPlatform::startThread(ThreadEntry entry, std::size_t stackBytes) {
    // The stack size is the thread's initial commit; the reservation stays the
    // image's default, so a small request cannot starve the worker. The thread
    // starts suspended so that its handle is certainly valid while its priority
    // is raised; it is released to run only afterwards.
    unsigned threadId = 0;
    const std::uintptr_t started = _beginthreadex(nullptr, static_cast<unsigned>(stackBytes), runEntry,
                                                  reinterpret_cast<void *>(entry), CREATE_SUSPENDED, &threadId);
    if (started == 0) return false;
    const auto thread = reinterpret_cast<HANDLE>(started);
    SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);
    const bool running = ResumeThread(thread) != static_cast<DWORD>(-1);
    if (!running) TerminateThread(thread, 0); // never ran: nothing of it to clean up
    CloseHandle(thread);                      // detached: nothing joins the worker
    return running;
}

void SystemPlatform::releaseSemaphore(void *semaphore) {
    if (semaphore != nullptr) ReleaseSemaphore(static_cast<HANDLE>(semaphore), 1, nullptr);
}

void SystemPlatform::showMessage(const char *text, const char *caption) { MessageBoxA(nullptr, text, caption, MB_OK); }

void SystemPlatform::sleepMs(std::uint32_t milliseconds) { SleepEx(milliseconds, TRUE); }

std::uint64_t SystemPlatform::monotonicMs() { return GetTickCount64(); }

SystemPlatform &systemPlatform() { return neverDestroyed<SystemPlatform>(); }

} // namespace korvelux
