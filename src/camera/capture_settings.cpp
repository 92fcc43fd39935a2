// capture_settings.cpp: the setters, which only record what the caller wants, and the defaults.
#include "camera/capture_settings.h"

#include "camera/camera_state.h"

#include <mutex>

namespace korvelux {

namespace {
// Setters may run while the exposure thread programs the camera.
std::unique_lock<std::mutex> lockSettings() { return std::unique_lock(cameraState().settingsMutex); }
} // namespace

// Codes grow with the gain in three ranges of different step size. 0 percent gives g = 0.15 and
// code 1, 25 gives 3.9 and 31, 99 gives 15 and 103. The sum is done in double, so a huge percent
// cannot wrap and ends at the cap.
std::uint16_t gainPercentToCode(std::uint32_t percent) {
    double g = (static_cast<double>(percent) + 1.0) * 15.0 / 100.0;
    if (g > 15.0) g = 15.0;
    if (g <= 4.0) return static_cast<std::uint16_t>(g / 0.125);
    if (g <= 8.0) {
        // Just above 4.0 the division would truncate to code 80, below this range's first code,
        // 81: 26 percent gives 4.05, raised to 4.25.
        if (g < 4.25) g = 4.25;
        return static_cast<std::uint16_t>((g - 4.0) / 0.25 + 80.0);
    }
    if (g < 9.0) g = 9.0;
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(g - 8.0) + 96);
}

void setDefaults() {
    CameraState &camera = cameraState();
    const std::lock_guard lock(camera.settingsMutex);
    // Zeroed settings differ from the requested ones, so the next programCamera sends a block,
    // with the longer settling since binning 0 differs from 1.
    camera.appliedSettings = {};
    camera.requestedSettings.exposureMs = DEFAULT_EXPOSURE_MS;
    camera.requestedSettings.vBlank = DEFAULT_V_BLANK;
    camera.requestedSettings.hBlank = DEFAULT_H_BLANK;
    camera.requestedSettings.binning = 1;
    camera.requestedSettings.highVolume = 0;
}

void setExposureTime(std::uint32_t milliseconds) {
    const auto lock = lockSettings();
    cameraState().requestedSettings.exposureMs = milliseconds >= MAX_EXPOSURE_MS ? MAX_EXPOSURE_MS : milliseconds;
}

void setBinning(std::uint32_t binning) {
    if (binning == 0) binning = 1;
    if (binning != 1 && binning != 2) return;
    const auto lock = lockSettings();
    cameraState().requestedSettings.binning = binning;
}

void setFrame(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
    // Compare without forming sums that could wrap around.
    const bool fitsX = x <= wire::SENSOR_COLUMNS && width <= wire::SENSOR_COLUMNS - x;
    // The first test keeps the unsigned subtraction from wrapping; y equal to SENSOR_ROWS passes
    // only with height 0.
    const bool fitsY = y <= wire::SENSOR_ROWS && height <= wire::SENSOR_ROWS - y;
    if (!fitsX || !fitsY) return;
    const auto lock = lockSettings();
    CaptureSettings &r = cameraState().requestedSettings;
    r.startX = x;
    r.startY = y;
    r.width = width;
    r.height = height;
}

void setVBlank(std::uint32_t lines) {
    const auto lock = lockSettings();
    // The mask also drops everything above 16 bits: 7 adds 6 lines, 65536 adds none.
    cameraState().requestedSettings.vBlank = (lines & 0xFFFEu) + DEFAULT_V_BLANK;
}

void setHighVolume(std::uint32_t value) {
    const auto lock = lockSettings();
    cameraState().requestedSettings.highVolume = value;
}

void setGainCodes(std::uint32_t gain1, std::uint32_t gain2, std::uint32_t gain3) {
    const auto lock = lockSettings();
    cameraState().requestedGains = {static_cast<std::uint16_t>(gain1), static_cast<std::uint16_t>(gain2),
                                    static_cast<std::uint16_t>(gain3)};
}

void setGainPercent(std::uint32_t percent1, std::uint32_t percent2, std::uint32_t percent3) {
    // Takes no lock here: setGainCodes locks settingsMutex, which is not recursive, and stores all
    // three codes together.
    setGainCodes(gainPercentToCode(percent1), gainPercentToCode(percent2), gainPercentToCode(percent3));
}

} // namespace korvelux
