// live_settings.h: what the live view takes its frames with, and a change of it asked for as JSON, checked whole.
#pragma once

#include "korvelux/client/settings.h"

#include <optional>
#include <string>
#include <string_view>

namespace korvelux::live {

struct LiveSettings {
    client::Settings camera;
    bool colour = false; // shown as colour reconstructed from the mosaic, or as the mosaic itself
    // The simulated rig's focuser, in steps; none when the camera has no focuser to move.
    std::optional<unsigned> focusPosition;
    bool operator==(const LiveSettings &) const = default;
};

// Either the settings after the change, or why it was refused (then nothing of it applies).
struct SettingsChange {
    std::optional<LiveSettings> settings;
    std::string problem;
};

// A JSON object with any of exposure_ms (whole milliseconds), gain (one percentage for all three, or three),
// binning (1 or 2), window ({x, y, width, height} in unbinned sensor pixels), colour (true or false) and, where current
// has a focuser, focus_position (whole steps within its travel), applied to current. Every number goes through the
// client layer's checks: NaN, fractions and values out of range are refused, and so are unknown names, a body that is
// not one JSON object, and settings the camera cannot take together.
SettingsChange changeSettings(const LiveSettings &current, std::string_view json);

// Why a colour view of these settings cannot be made; empty when it can.
std::optional<std::string> problemWithColour(const client::Settings &settings);

// The settings as the JSON object changeSettings() takes (focus_position only where there is a focuser).
std::string settingsJson(const LiveSettings &settings);

} // namespace korvelux::live
