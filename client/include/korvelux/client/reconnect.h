// reconnect.h: what the session does when the camera leaves the bus: the one list of errors that mean it left, and
// the bounded wait for it to come back.
#pragma once

#include "korvelux/client/error.h"

#include <chrono>
#include <functional>
#include <string>

namespace korvelux::client {

// A frame that never came, one the driver gave up on, or a camera found closed: the camera may have left the bus.
bool cameraMayHaveLeft(ErrorKind kind);

enum class ReconnectStep {
    Started, // the camera is closed and will be opened again
    Waiting, // an attempt failed (message says why); another follows
    Back,    // the camera is open again, with the same settings
    GaveUp,  // it did not come back within the wait (message says why)
    Stopped, // cancel() ended the wait
};

struct ReconnectEvent {
    ReconnectStep step = ReconnectStep::Started;
    unsigned attempt = 0; // of the attempt that ended, from 1
    std::string message;
};
using ReconnectReporter = std::function<void(const ReconnectEvent &)>;

struct ReconnectPolicy {
    bool enabled = false;
    // How long to wait for the camera to come back, in real time; at least one attempt is made.
    std::chrono::milliseconds wait{std::chrono::seconds(300)};
    std::chrono::milliseconds retryInterval{std::chrono::seconds(1)};
    // The simulated camera stays off the bus until it is plugged in again, as a real camera would be by the user:
    // a host that runs unattended on it (INDI, Alpaca) plugs it in again before the first attempt.
    bool replugSimulatedCamera = false;
    // Called on the session's worker at each step.
    ReconnectReporter report;
};

} // namespace korvelux::client
