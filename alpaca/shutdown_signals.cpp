// shutdown_signals.cpp: the signal mask and sigtimedwait.
#include "shutdown_signals.h"

#include <pthread.h>

#include <cerrno>
#include <csignal>
#include <ctime>

namespace korvelux::alpaca {

namespace {
// Gives the constructor and wait the same signal set, so that what is blocked is exactly what is
// waited for.
sigset_t shutdownSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}
} // namespace

ShutdownSignals::ShutdownSignals() {
    const sigset_t set = shutdownSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

bool ShutdownSignals::wait(std::chrono::milliseconds timeout) {
    const sigset_t set = shutdownSet();
    timespec limit{};
    limit.tv_sec = static_cast<std::time_t>(timeout.count() / 1000);
    // The remainder keeps nanoseconds below one second: 2500 ms becomes 2 s and 500000000 ns.
    limit.tv_nsec = static_cast<long>(timeout.count() % 1000) * 1000000L;
    // A timeout returns -1, hence false.
    return sigtimedwait(&set, nullptr, &limit) > 0;
}

} // namespace korvelux::alpaca
