// interrupt.cpp: the SIGINT handler only records the request; the capture loop acts on it.
#include "interrupt.h"

#include <csignal>

namespace korvelux::tool {

namespace {
volatile std::sig_atomic_t interruptRequested = 0;
extern "C" void onInterrupt(int) { interruptRequested = 1; }
} // namespace

void watchForInterrupt() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND; // the second Ctrl-C gets the default action
    sigaction(SIGINT, &action, nullptr);
}

bool interrupted() { return interruptRequested != 0; }

} // namespace korvelux::tool
