// shutdown_signals.h: SIGINT and SIGTERM taken synchronously, so the server closes the camera before it exits.
#pragma once

#include <chrono>

namespace korvelux::alpaca {

// Blocks SIGINT and SIGTERM in the calling thread and every thread it starts afterwards (construct it first), and
// ignores SIGPIPE, so a client that goes away mid-answer costs a failed write rather than the process.
class ShutdownSignals {
  public:
    ShutdownSignals();
    // Waits at most timeout for SIGINT or SIGTERM; true when one came (it is then consumed).
    bool wait(std::chrono::milliseconds timeout);
};

} // namespace korvelux::alpaca
