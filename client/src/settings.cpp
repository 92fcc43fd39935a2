// settings.cpp: what the camera can take: the window on the sensor, binning, exposure and gains.
#include "korvelux/client/settings.h"

namespace korvelux::client {

namespace {
std::string windowText(const Window &w) {
    return std::to_string(w.x) + "," + std::to_string(w.y) + "," + std::to_string(w.width) + "," +
           std::to_string(w.height);
}
} // namespace

// The position tests must stay ahead of the differences: they ensure that SENSOR_WIDTH - x is at
// least 1 and does not wrap. At x = SENSOR_WIDTH - 1 only a width of 1 passes.
bool windowOnSensor(const Window &window) {
    // Compared as differences, so no sum can wrap.
    return window.width > 0 && window.height > 0 && window.x < SENSOR_WIDTH && window.y < SENSOR_HEIGHT &&
           window.width <= SENSOR_WIDTH - window.x && window.height <= SENSOR_HEIGHT - window.y;
}

// Returns the text of the first problem found, in the order window, binning, exposure, gains,
// blanking; later ones stay unmentioned until it is cured. An empty optional means that every
// check passed.
std::optional<std::string> problemWith(const Settings &s) {
    if (!windowOnSensor(s.window))
        return "the window " + windowText(s.window) + " does not lie on the " + std::to_string(SENSOR_WIDTH) + " x " +
               std::to_string(SENSOR_HEIGHT) + " sensor (or has no pixels)";
    if (s.binning != 1 && s.binning != 2) return "the binning must be 1 or 2, not " + std::to_string(s.binning);
    // Binning halves each side and rounds down, so a side of 1 would become 0. A window of 3 x 3
    // passes and gives 1 x 1.
    if (s.binning == 2 && (s.window.width < 2 || s.window.height < 2))
        return "the window " + windowText(s.window) + " gives no pixels at binning 2 (it needs 2 x 2 at least)";
    if (s.exposureMs > MAX_EXPOSURE_MS)
        return "the exposure of " + std::to_string(s.exposureMs) + " ms is longer than the camera's maximum of " +
               std::to_string(MAX_EXPOSURE_MS) + " ms";
    static constexpr const char *GAIN_NAMES[3] = {"red", "green", "blue"};
    for (unsigned i = 0; i < 3; ++i)
        if (s.gainPercent[i] > MAX_GAIN_PERCENT)
            return "the " + std::string(GAIN_NAMES[i]) + " gain must lie between 0 and " +
                   std::to_string(MAX_GAIN_PERCENT) + " percent, not " + std::to_string(s.gainPercent[i]);
    // An unset vblank passes, as there is no value to check.
    if (s.vblank && *s.vblank > MAX_VBLANK_LINES)
        return "the vertical blanking must lie between 0 and " + std::to_string(MAX_VBLANK_LINES) + " lines, not " +
               std::to_string(*s.vblank);
    return std::nullopt;
}

} // namespace korvelux::client
