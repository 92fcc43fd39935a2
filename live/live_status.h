// live_status.h: what the live view's camera is doing, as the page shows it beside the image: taking frames (with the
// exposure's time left), waiting for the camera to come back, paused by the user, or stopped by an error.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace korvelux::live {

enum class LivePhase {
    Running,      // taking frames, between two exposures (or before the first)
    Exposing,     // the light is being taken (time left counts down)
    Reading,      // the frame is on its way from the camera
    Reconnecting, // the camera left the bus; the session waits for it to come back
    Paused,       // the user stopped the loop
    Stopped,      // no more frames until the loop is run again; message says why
};

struct LiveStatus {
    LivePhase phase = LivePhase::Running;
    unsigned exposureMs = 0; // of the exposure under way
    double leftMs = 0;       // of that exposure's light, camera time
    unsigned attempt = 0;    // of the reconnect under way, from 1
    std::string message;     // why, when Reconnecting or Stopped
    bool operator==(const LiveStatus &) const = default;
};

// The phase as the page and scripts read it: "running", "exposing", "reading", "reconnecting", "paused", "stopped".
const char *phaseName(LivePhase phase);

// {"state", "exposure_ms", "left_ms", "attempt", "message", "frame_age_ms" (null before the first frame),
// "frame_sequence"} as /status and the events stream send it.
std::string statusJson(const LiveStatus &status, std::optional<std::chrono::milliseconds> frameAge,
                       std::uint64_t frameSequence);

} // namespace korvelux::live
