// capture_settings.cpp: the setters; they only record what the caller wants.
#include "camera/capture_settings.h"

#include "driver/driver_state.h"
#include "korvelux/korvelux.h"

#include <mutex>

namespace korvelux {

std::uint16_t gainPercentToCode(std::uint32_t percent) {
    double g = (static_cast<double>(percent) + 1.0) * 15.0 / 100.0;
    if (g > 15.0) g = 15.0;
    if (g <= 4.0) return static_cast<std::uint16_t>(g / 0.125);
    if (g <= 8.0) {
        if (g < 4.25) g = 4.25;
        return static_cast<std::uint16_t>((g - 4.0) / 0.25 + 80.0);
    }
    if (g < 9.0) g = 9.0;
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(g - 8.0) + 96);
}

void setDefaults() {
    DriverState &s = driverState();
    const std::lock_guard lock(s.settingsMutex);
    s.appliedSettings = {};
    s.requestedSettings.exposureMs = DEFAULT_EXPOSURE_MS;
    s.requestedSettings.vBlank = DEFAULT_V_BLANK;
    s.requestedSettings.hBlank = DEFAULT_H_BLANK;
    s.requestedSettings.binning = 1;
    s.requestedSettings.highVolume = 0;
}

} // namespace korvelux

using korvelux::driverState;

namespace {
// Setters may run while the exposure thread programs the camera.
std::unique_lock<std::mutex> lockSettings() { return std::unique_lock(driverState().settingsMutex); }
} // namespace

extern "C" {

KORVELUX_API void KORVELUX_CALL SetExpoTime(unsigned milliseconds) {
    const auto lock = lockSettings();
    driverState().requestedSettings.exposureMs =
        milliseconds >= korvelux::MAX_EXPOSURE_MS ? korvelux::MAX_EXPOSURE_MS : milliseconds;
}

KORVELUX_API void KORVELUX_CALL SetBinning(unsigned binning) {
    if (binning == 0) binning = 1;
    if (binning != 1 && binning != 2) return;
    const auto lock = lockSettings();
    driverState().requestedSettings.binning = binning;
}

KORVELUX_API void KORVELUX_CALL SetFrame(unsigned x, unsigned y, unsigned width, unsigned height) {
    // Compare without forming sums that could wrap around.
    const bool fitsX = x <= korvelux::wire::SENSOR_COLUMNS && width <= korvelux::wire::SENSOR_COLUMNS - x;
    const bool fitsY = y <= korvelux::wire::SENSOR_ROWS && height <= korvelux::wire::SENSOR_ROWS - y;
    if (!fitsX || !fitsY) return;
    const auto lock = lockSettings();
    korvelux::CaptureSettings &r = driverState().requestedSettings;
    r.startX = x;
    r.startY = y;
    r.width = width;
    r.height = height;
}

KORVELUX_API void KORVELUX_CALL SetVBLANK(unsigned lines) {
    const auto lock = lockSettings();
    driverState().requestedSettings.vBlank = (lines & 0xFFFEu) + korvelux::DEFAULT_V_BLANK;
}

KORVELUX_API void KORVELUX_CALL HighVolumeUSB(unsigned value) {
    const auto lock = lockSettings();
    driverState().requestedSettings.highVolume = value;
}

KORVELUX_API void KORVELUX_CALL SetGain(unsigned gain1, unsigned gain2, unsigned gain3, unsigned) {
    const auto lock = lockSettings();
    driverState().requestedGains = {static_cast<std::uint16_t>(gain1), static_cast<std::uint16_t>(gain2),
                                    static_cast<std::uint16_t>(gain3)};
}

KORVELUX_API void KORVELUX_CALL SetGainPCT(unsigned percent1, unsigned percent2, unsigned percent3) {
    using korvelux::gainPercentToCode;
    SetGain(gainPercentToCode(percent1), gainPercentToCode(percent2), gainPercentToCode(percent3),
            gainPercentToCode(percent2));
}

} // extern "C"
