// settings.h: the sensor, and the capture settings a front end asks for, typed and checked.
#pragma once

#include "korvelux/imaging/image_view.h"

#include <array>
#include <optional>
#include <string>

namespace korvelux::client {

inline constexpr unsigned SENSOR_WIDTH = 2048;
inline constexpr unsigned SENSOR_HEIGHT = 1536;
inline constexpr unsigned MAX_BINNING = 2;
// The pitch of the sensor's sites, micrometres: with a telescope's focal length it gives the image scale.
inline constexpr double SENSOR_PIXEL_UM = 3.2;
// Frames are 8 bits deep.
inline constexpr unsigned MAX_ADU = imaging::MAX_ADU;
inline constexpr unsigned MAX_EXPOSURE_MS = 60000;
inline constexpr unsigned MAX_GAIN_PERCENT = 100;
inline constexpr unsigned DEFAULT_GAIN_PERCENT = 30;
// The blanking register takes the lines plus 25 in 16 bits.
inline constexpr unsigned MAX_VBLANK_LINES = 65510;

// A region of the sensor in unbinned sensor pixels.
struct Window {
    unsigned x = 0;
    unsigned y = 0;
    unsigned width = SENSOR_WIDTH;
    unsigned height = SENSOR_HEIGHT;
    bool operator==(const Window &) const = default;
};

struct Settings {
    Window window;
    unsigned binning = 1; // 1 or MAX_BINNING
    unsigned exposureMs = 1000;
    // Red, green and blue gain in percent (0..100).
    std::array<unsigned, 3> gainPercent{DEFAULT_GAIN_PERCENT, DEFAULT_GAIN_PERCENT, DEFAULT_GAIN_PERCENT};
    // Vertical blanking in sensor lines; empty keeps the driver's default.
    std::optional<unsigned> vblank;
    bool operator==(const Settings &) const = default;
};

// True when the window has pixels and lies wholly on the sensor.
bool windowOnSensor(const Window &window);

// Why the camera cannot take these settings, in words (e.g. "the window 0,0,4000,10 does not lie on the
// 2048 x 1536 sensor"); empty when it can.
std::optional<std::string> problemWith(const Settings &settings);

} // namespace korvelux::client
