// platform_services_test.cpp: the exposure thread, the semaphore, the clock, and system-only DLL loading.
#include "backend_tests.h"
#include "check.h"
#include "platform/system_platform.h"
#include "platform/windows/system_library.h"

#include <cstdio>

namespace backendtest {

namespace {

HANDLE threadRan = nullptr;
volatile int observedPriority = THREAD_PRIORITY_ERROR_RETURN;

void recordPriority() {
    observedPriority = GetThreadPriority(GetCurrentThread());
    SetEvent(threadRan);
}

// Long enough never to matter on a working build, short enough not to hang a broken one.
constexpr DWORD GUARD_MS = 30000;

} // namespace

void platformServices() {
    korvelux::SystemPlatform &platform = korvelux::systemPlatform();

    // The worker runs at time-critical priority from its first instruction on.
    threadRan = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    korvelux::PlatformThread *thread = platform.startThread(recordPriority, 10240);
    CHECK(thread != nullptr);
    CHECK(WaitForSingleObject(threadRan, GUARD_MS) == WAIT_OBJECT_0);
    CHECK_EQ(observedPriority, THREAD_PRIORITY_TIME_CRITICAL);
    platform.joinThread(thread); // returns once the thread has ended
    CloseHandle(threadRan);

    // The caller's semaphore is a HANDLE, released by exactly one; null is ignored.
    HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 8, nullptr);
    platform.releaseSemaphore(semaphore);
    CHECK(WaitForSingleObject(semaphore, 0) == WAIT_OBJECT_0);
    CHECK(WaitForSingleObject(semaphore, 0) == WAIT_TIMEOUT);
    platform.releaseSemaphore(nullptr);
    CloseHandle(semaphore);

    const std::uint64_t before = platform.monotonicMs();
    platform.sleepMs(1);
    CHECK(platform.monotonicMs() >= before);

    // System DLLs come from the system directory only: korvelux.dll sits in this
    // program's folder, where LoadLibrary would find it, and is still not loaded.
    CHECK(korvelux::windows::loadSystemLibrary("kernel32.dll") != nullptr);
    CHECK(korvelux::windows::loadSystemLibrary("setupapi.dll") != nullptr);
    HMODULE beside = LoadLibraryA("korvelux.dll");
    CHECK(beside != nullptr);
    if (beside != nullptr) FreeLibrary(beside);
    CHECK(korvelux::windows::loadSystemLibrary("korvelux.dll") == nullptr);
}

} // namespace backendtest
