// interrupt.cpp: the signal handler only records the request; the capture loop acts on it.
#include "interrupt.h"

#include <atomic>
#include <cerrno>
#include <csignal>

namespace korvelux::tool {

namespace {
// Read by every thread of the tool (the capture loop, the file writer); a lock-free atomic is safe in a handler.
std::atomic<int> interruptSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);
// The first signal decides: a second one during the clean-up neither cuts it short (which would leave partial files)
// nor changes the exit status.
extern "C" void onInterrupt(int signal) {
    const int savedErrno = errno;
    int none = 0;
    interruptSignal.compare_exchange_strong(none, signal);
    errno = savedErrno;
}

// Ctrl-C, and the requests to end a program that a session or service
// manager sends: each ends the run through the same cleanup.
constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
} // namespace

void watchForInterrupt() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // Every ending signal is held off while the handler runs, so two arriving together are seen in order.
    for (const int signal : ENDING_SIGNALS)
        sigaddset(&action.sa_mask, signal);
    for (const int signal : ENDING_SIGNALS)
        sigaction(signal, &action, nullptr);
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
