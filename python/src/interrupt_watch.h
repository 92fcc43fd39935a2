// interrupt_watch.h: Ctrl-C (and any Python signal handler) while a frame is awaited without the interpreter lock.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>

namespace korvelux::python {

// Python runs its signal handlers on the main thread only, and only when that thread runs Python code; a thread
// that waits for the camera without the interpreter lock must run them itself, or Ctrl-C waits for the frame.
class InterruptWatch {
  public:
    // With the interpreter lock held. Watches on the interpreter's main thread; elsewhere it never fires.
    InterruptWatch();

    // Without the interpreter lock: takes it and runs the pending signal handlers. True when one raised (Ctrl-C
    // raises KeyboardInterrupt); the exception is kept for rethrow().
    bool raised();
    // With the lock: raises the kept exception, if any.
    void rethrowIfRaised();

  private:
    bool mainThread_ = false;
    std::optional<pybind11::error_already_set> raised_;
};

} // namespace korvelux::python
