// guide_algorithms.h: how much of a measured error each axis corrects, and the pulse that does it.
#pragma once

#include "calibration.h"

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvelux::guider {

// RA: the hysteresis algorithm. The move blends this error with the last move (hysteresis), takes a part of it
// (aggression), and is left out below minMove, so the seeing's jitter is not chased.
struct RaSettings {
    double hysteresis = 0.1;
    double aggression = 0.7;
    double minMove = 0.15; // pixels
    unsigned maxPulseMs = 2500;
};

// Which way Dec may be corrected: not at all, both ways, or only one (a mount with Dec backlash guided against a
// drift it knows the sign of).
enum class DecMode { Off, Auto, North, South };
std::string_view decModeName(DecMode mode);
std::optional<DecMode> decModeNamed(std::string_view name);

// Dec: resist switch. A correction the other way from the last needs the error to have been on that side for
// several frames in a row, so noise does not rock the Dec gear through its backlash.
struct DecSettings {
    double aggression = 1.0;
    double minMove = 0.15; // pixels
    unsigned maxPulseMs = 2500;
    DecMode mode = DecMode::Auto;
};
inline constexpr unsigned SWITCH_FRAMES = 3;

struct AxisPulse {
    double rawDistance = 0;   // pixels along the axis, as measured
    double guideDistance = 0; // pixels the algorithm chose to correct
    unsigned ms = 0;          // 0: no pulse
    GuideDirection direction = GuideDirection::West;
    bool limited = false; // held to the axis's longest pulse
};

struct Correction {
    AxisPulse ra, dec;
};

// Both axes' algorithms with their state (the last move, the Dec side).
class GuideAlgorithms {
  public:
    RaSettings ra;
    DecSettings dec;

    // The pulses that correct the star's offset from the lock position under this calibration.
    Correction correct(AxisOffset error, const Calibration &calibration);
    // Forgets the history: after a dither, a pause, or a new calibration.
    void reset();

    // The settings by name, as guiding programs ask for them per axis ("ra" or "dec").
    static std::vector<std::string> parameterNames(std::string_view axis);
    std::optional<double> parameter(std::string_view axis, std::string_view name) const;
    bool setParameter(std::string_view axis, std::string_view name, double value);

  private:
    double lastRaMove_ = 0;
    int decSide_ = 0; // the sign of the last Dec correction's error; 0 before the first
    std::deque<double> decHistory_;
};

} // namespace korvelux::guider
