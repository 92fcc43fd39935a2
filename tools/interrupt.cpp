// interrupt.cpp: the signal handler only records the request; the capture loop acts on it.
#include "interrupt.h"

#include <csignal>

namespace korvelux::tool {

namespace {
volatile std::sig_atomic_t interruptSignal = 0;
extern "C" void onInterrupt(int signal) { interruptSignal = signal; }

// Ctrl-C, and the requests to end a program that a session or service
// manager sends: each ends the run through the same cleanup.
constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
} // namespace

void watchForInterrupt() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND; // the second signal gets the default action
    for (const int signal : ENDING_SIGNALS)
        sigaction(signal, &action, nullptr);
}

bool interrupted() { return interruptSignal != 0; }

int interruptStatus() { return interruptSignal == 0 ? 0 : 128 + interruptSignal; }

} // namespace korvelux::tool
