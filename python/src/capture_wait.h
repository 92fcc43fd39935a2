// capture_wait.h: one frame of the camera session, within a caller's time-out and stoppable by the waiting thread.
#pragma once

#include "korvelux/client/camera.h"

#include <chrono>
#include <functional>
#include <optional>

namespace korvelux::python {

// Asked about ten times a second while a frame is awaited; true ends the frame as cancel() does.
using StopCheck = std::function<bool()>;

// Camera::capture() with a time-out of the caller's on top of the session's own bounded wait (whichever ends
// first). A frame past the caller's time-out is ended as cancel() ends it, and throws Error(FrameTimedOut); one
// that stop ended throws Error(Cancelled). No time-out: the session's alone.
client::Frame captureWithin(client::Camera &camera, std::optional<std::chrono::milliseconds> timeout,
                            const StopCheck &stop = {});

} // namespace korvelux::python
