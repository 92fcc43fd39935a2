// process_state.cpp: the open cameras a fork() leaves behind, and threads parked while the interpreter exits.
#include "process_state.h"

#include "korvelux/client/error.h"
#include "unlocked.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace korvelux::python {

namespace {
std::atomic<int> openCameras{0};
std::atomic<bool> openAtFork{false};

void inForkedChild() {
    if (openCameras.exchange(0) > 0) openAtFork = true;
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

void waitForTheProcessToEnd() {
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

} // namespace korvelux::python
