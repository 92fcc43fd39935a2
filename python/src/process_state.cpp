// process_state.cpp: the open cameras a fork() leaves behind, and threads parked while the interpreter exits.
#include "process_state.h"

#include "korvelux/client/error.h"
#include "unlocked.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace korvelux::python {

namespace {
std::atomic<int> openCameras{0};
std::atomic<bool> openAtFork{false};
std::atomic<bool> exiting{false};
std::atomic<std::thread::id> exitingThread{};

// The driver's own clean-up at exit would stop the parent's exposure in the child's copy of the driver, waiting
// for locks that threads of the parent held at the fork and never give back here. A child forked with a camera open
// ends without it: this runs first of the exit handlers (the last registered), flushes what the C library buffers
// and leaves with the exit status asked for.
[[maybe_unused]] void endWithoutTheDriversCleanUp(int status, void *) {
    std::fflush(nullptr);
    ::_exit(status);
}

void inForkedChild() {
    if (openCameras.exchange(0) == 0) return;
    openAtFork = true;
#ifdef __GLIBC__
    ::on_exit(endWithoutTheDriversCleanUp, nullptr);
#endif
}
} // namespace

pid_t currentProcess() { return ::getpid(); }

void cameraOpened() { ++openCameras; }
void cameraClosed() { --openCameras; }
bool forkedWithOpenCamera() { return openAtFork; }

void throwForked() {
    throw client::Error(client::ErrorKind::NotOpen,
                        "the camera was opened in the process this one was forked from, and a forked process cannot "
                        "use it (open the camera after the fork, or start processes with multiprocessing's 'spawn' "
                        "or 'forkserver' method)");
}

void watchForks() {
    static const bool once = [] {
        ::pthread_atfork(nullptr, nullptr, inForkedChild);
        return true;
    }();
    (void)once;
}

void interpreterExits() {
    exitingThread = std::this_thread::get_id();
    exiting = true;
}

bool mayNotRetakeInterpreterLock() {
    if (!exiting && !interpreterFinalizing()) return false;
    return std::this_thread::get_id() != exitingThread.load();
}

void waitForTheProcessToEnd() {
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

} // namespace korvelux::python
