// live_status.cpp: the status as JSON, written with nlohmann-json.
#include "live_status.h"

#include <nlohmann/json.hpp>

namespace korvelux::live {

const char *phaseName(LivePhase phase) {
    // No default case, so a compiler can warn when a new phase has no name here. The return after
    // the switch serves only a value outside the enumerators.
    switch (phase) {
    case LivePhase::Running:
        return "running";
    case LivePhase::Exposing:
        return "exposing";
    case LivePhase::Reading:
        return "reading";
    case LivePhase::Reconnecting:
        return "reconnecting";
    case LivePhase::Paused:
        return "paused";
    case LivePhase::Stopped:
        return "stopped";
    }
    return "unknown";
}

std::string statusJson(const LiveStatus &status, std::optional<std::chrono::milliseconds> frameAge,
                       std::uint64_t frameSequence) {
    // Adding 0.5 before the cast rounds the time left to the nearest millisecond, as it is not
    // negative: 1499.6 becomes 1500, not 1499. Both arms of the age are made json because the
    // conditional needs one type.
    const nlohmann::json out = {
        {"state", phaseName(status.phase)},
        {"exposure_ms", status.exposureMs},
        {"left_ms", static_cast<long>(status.leftMs + 0.5)},
        {"attempt", status.attempt},
        {"message", status.message},
        {"frame_age_ms", frameAge ? nlohmann::json(frameAge->count()) : nlohmann::json(nullptr)},
        {"frame_sequence", frameSequence},
    };
    return out.dump();
}

} // namespace korvelux::live
