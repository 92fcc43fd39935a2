// rig.h: the simulated telescope, mount, atmosphere and sensor the camera sits in, and the names ksim_set_rig takes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace korvelux::sim {

// The sensor's pixel pitch, in micrometres: with the focal length it sets the image scale. Hosts read it as
// KSIM_PIXEL_SIZE_UM in sim.h (the model sees no public header; a test holds the two equal).
inline constexpr double PIXEL_SIZE_UM = 3.2;
// A star's apparent motion under a sidereal drive, in arc-seconds of sky per second of time at the equator.
inline constexpr double SIDEREAL_ARCSEC_PER_S = 15.041;

// The rig as set. With `on` false the camera sees the still, clean field of old (guide pulses alone move it,
// at a fixed rate in pixels) and every other value waits unused. A plain value: the camera's lock guards it.
struct RigSettings {
    double on = 0;                // non-zero: the rig below is in the light path
    double focalLengthMm = 400;   // the telescope's
    double pointingRa = -1;       // degrees, J2000; negative: no pointing (the seeded field)
    double pointingDec = 0;       // degrees, J2000
    double periodicError = 10;    // arc-seconds, half the worm's peak-to-peak error in RA
    double wormPeriodS = 480;     // seconds of camera time per turn of the worm
    double driftRa = 0.3;         // arc-seconds per minute, from polar misalignment
    double driftDec = 1.0;        // arc-seconds per minute
    double backlash = 8;          // arc-seconds of Dec travel lost when the Dec drive reverses
    double guideRate = 0.5;       // times sidereal
    double seeing = 2.5;          // arc-seconds, FWHM of a short exposure's star
    double darkCurrent = 0.2;     // electrons per second per site
    double hotPixels = 100;       // hot sites per million
    double seed = -1;             // noise and seeing seed; negative: a new one each time the rig is switched on
    double focusPosition = 50000; // the focuser's, in steps
    double bestFocus = 50000;     // the position in steps where stars are sharpest
    double blurPerStep = 0.02;    // pixels of defocus radius per step away from best focus
    double planet = 0;            // non-zero: the scene is a planet at the sensor's centre instead of stars
    double planetDiameter = 45;   // arc-seconds (Jupiter's at opposition)

    double arcsecPerPixel() const { return 206.264806 * PIXEL_SIZE_UM / focalLengthMm; }
    bool pointed() const { return pointingRa >= 0; }
    // The defocus the focuser adds, in pixels of disc radius.
    double focuserDefocus() const;
};

struct RigSettingName {
    std::string_view name;
    double RigSettings::*member;
    double lowest, highest;
};

// The one place a rig setting's name and range live: ksim_set_rig takes these.
inline constexpr std::array<RigSettingName, 19> RIG_SETTING_NAMES{{
    {"on", &RigSettings::on, 0, 1},
    {"focal_length", &RigSettings::focalLengthMm, 10, 20000},
    {"pointing_ra", &RigSettings::pointingRa, -1, 360},
    {"pointing_dec", &RigSettings::pointingDec, -90, 90},
    {"periodic_error", &RigSettings::periodicError, 0, 600},
    {"worm_period", &RigSettings::wormPeriodS, 10, 86400},
    {"drift_ra", &RigSettings::driftRa, -600, 600},
    {"drift_dec", &RigSettings::driftDec, -600, 600},
    {"backlash", &RigSettings::backlash, 0, 600},
    {"guide_rate", &RigSettings::guideRate, 0.05, 2},
    {"seeing", &RigSettings::seeing, 0, 20},
    {"dark_current", &RigSettings::darkCurrent, 0, 1000},
    {"hot_pixels", &RigSettings::hotPixels, 0, 100000},
    {"seed", &RigSettings::seed, -1, 4294967295.0},
    {"focus_position", &RigSettings::focusPosition, 0, 1000000},
    {"best_focus", &RigSettings::bestFocus, 0, 1000000},
    {"blur_per_step", &RigSettings::blurPerStep, 0, 10},
    {"planet", &RigSettings::planet, 0, 1},
    {"planet_diameter", &RigSettings::planetDiameter, 1, 2000},
}};

// Sets a setting by name: false for an unknown name or a value outside its range (NaN among them), which changes
// nothing.
bool setRigSetting(RigSettings &rig, std::string_view name, double value);

} // namespace korvelux::sim
