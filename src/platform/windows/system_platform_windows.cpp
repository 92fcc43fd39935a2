// system_platform_windows.cpp: threads, semaphores, sleeps, the clock and the message box on Windows.
#include "platform/system_platform.h"

#include "platform/never_destroyed.h"

#include <windows.h>

#include <new>

namespace korvelux {

struct PlatformThread {
    HANDLE handle;
    ThreadEntry entry;
    // This library, held loaded while the thread runs: a host that unloads it
    // without closing the camera must not pull the code from under the thread.
    // The thread lets go of it as its last act.
    HMODULE module;
};

namespace {
DWORD WINAPI runEntry(void *arg) {
    auto *thread = static_cast<PlatformThread *>(arg);
    thread->entry();
    FreeLibraryAndExitThread(thread->module, 0);
}
} // namespace

PlatformThread *SystemPlatform::startThread(ThreadEntry entry, std::size_t stackBytes) {
    auto *thread = new (std::nothrow) PlatformThread{nullptr, entry, nullptr};
    if (thread == nullptr) return nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&runEntry),
                            &thread->module)) {
        delete thread;
        return nullptr;
    }
    // The stack size is the thread's initial commit; the reservation stays the
    // image's default, so a small request cannot starve the worker. The thread
    // starts suspended so that its priority is raised before its first
    // instruction; it is released to run only afterwards.
    thread->handle = CreateThread(nullptr, stackBytes, runEntry, thread, CREATE_SUSPENDED, nullptr);
    if (thread->handle != nullptr) {
        SetThreadPriority(thread->handle, THREAD_PRIORITY_TIME_CRITICAL);
        if (ResumeThread(thread->handle) != static_cast<DWORD>(-1)) return thread;
        TerminateThread(thread->handle, 0); // never ran: nothing of it to clean up
        CloseHandle(thread->handle);
    }
    FreeLibrary(thread->module);
    delete thread;
    return nullptr;
}

void SystemPlatform::joinThread(PlatformThread *thread) {
    if (thread == nullptr) return;
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    delete thread;
}

void SystemPlatform::releaseSemaphore(void *semaphore) {
    if (semaphore != nullptr) ReleaseSemaphore(static_cast<HANDLE>(semaphore), 1, nullptr);
}

void SystemPlatform::showMessage(const char *text, const char *caption) { MessageBoxA(nullptr, text, caption, MB_OK); }

void SystemPlatform::sleepMs(std::uint32_t milliseconds) { SleepEx(milliseconds, TRUE); }

std::uint64_t SystemPlatform::monotonicMs() { return GetTickCount64(); }

SystemPlatform &systemPlatform() { return neverDestroyed<SystemPlatform>(); }

} // namespace korvelux
