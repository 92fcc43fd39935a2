// capture_wait.cpp: a caller's time-out and stop request on top of the session's capture, through its progress calls.
#include "capture_wait.h"

#include "korvelux/client/error.h"

#include <cstdio>
#include <string>

namespace korvelux::python {

using namespace std::chrono;

namespace {
std::string secondsText(milliseconds ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(ms.count()) / 1000.0);
    return text;
}
} // namespace

client::Frame captureWithin(client::Camera &camera, std::optional<milliseconds> timeout, const StopCheck &stop) {
    std::optional<steady_clock::time_point> deadline;
    if (timeout) deadline = steady_clock::now() + *timeout;
    bool timedOut = false;
    bool stopped = false;
    // The session calls this from the capturing thread while it waits, and cancel() may come from there.
    const auto progress = [&](const client::CaptureProgress &) {
        if (timedOut || stopped) return;
        if (deadline && steady_clock::now() >= *deadline) {
            timedOut = true;
            camera.cancel();
        } else if (stop && stop()) {
            stopped = true;
            camera.cancel();
        }
    };
    try {
        return camera.capture(progress);
    } catch (const client::Error &e) {
        if (e.kind() == client::ErrorKind::Cancelled && timedOut)
            throw client::Error(client::ErrorKind::FrameTimedOut,
                                "the frame did not arrive within the time-out of " + secondsText(*timeout) + " s");
        throw;
    }
}

} // namespace korvelux::python
