// interrupt.cpp: one thread waits for the ending signals and records the first; the capture loop acts on it.
#include "interrupt.h"

#include <pthread.h>

#include <atomic>
#include <csignal>
#include <thread>

namespace korvelux::tool {

namespace {
// Read by every thread of the tool (the capture loop, the file writer).
std::atomic<int> interruptSignal{0};

// Ctrl-C, and the requests to end a program that a session or service
// manager sends: each ends the run through the same cleanup.
constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t endingSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : ENDING_SIGNALS)
        sigaddset(&set, signal);
    return set;
}

// The signals are taken synchronously, one at a time in the order they came, instead of through a handler: no
// thread is interrupted in the middle of a call, and no runtime that defers handlers (as the sanitizers do) can
// reorder two signals that arrived apart.
void waitForEndingSignals(sigset_t set) {
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0) continue;
        // The first signal decides: a second one during the clean-up neither cuts it short (which would leave partial
        // files) nor changes the exit status.
        int none = 0;
        interruptSignal.compare_exchange_strong(none, signal);
    }
}
} // namespace

void watchForInterrupt() {
    // Blocked here, before any other thread exists, so every thread started later (the session's worker, the USB
    // event thread, the file writer) inherits the mask and only the waiting thread ever receives these signals.
    const sigset_t set = endingSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // Detached: it waits for the whole life of the process, which ends with it blocked in sigwait.
    std::thread(waitForEndingSignals, set).detach();
    // A closed standard output (the tool piped into a program that has ended) is a failed write to report, not a
    // signal that ends the tool silently in the middle of a frame.
    std::signal(SIGPIPE, SIG_IGN);
}

bool interrupted() { return interruptSignal.load() != 0; }

int interruptStatus() {
    const int signal = interruptSignal.load();
    return signal == 0 ? 0 : 128 + signal;
}

} // namespace korvelux::tool
