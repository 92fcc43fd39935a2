// guide_algorithms.h: how much of a measured error each axis corrects, and the pulse that does it.
#pragma once

#include "calibration.h"
#include "dec_low_pass.h"
#include "ra_kalman.h"
#include "ra_trend.h"

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvelux::guider {

// RA's algorithms. Hysteresis: the move blends this error with the last move (hysteresis), takes a part of it
// (aggression), and is left out below minMove, so the seeing's jitter is not chased. Trend: the move follows the
// fitted rate of the mount's own motion and takes trend.aggression of the offset (left out below minMove). Kalman:
// the move follows a filtered model of the mount's own motion (position, rate, acceleration) and takes
// kalman.aggression of the filtered offset (minMove does not apply: the offset is already filtered).
enum class RaAlgorithm { Hysteresis, Trend, Kalman };
std::string_view raAlgorithmName(RaAlgorithm algorithm);
std::optional<RaAlgorithm> raAlgorithmNamed(std::string_view name);

struct RaSettings {
    RaAlgorithm algorithm = RaAlgorithm::Kalman;
    TrendSettings trend;
    KalmanSettings kalman;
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

// Dec's algorithms, both resisting a switch: a correction the other way from the last needs the error to have been
// on that side for several frames in a row, so noise does not rock the Dec gear through its backlash. ResistSwitch
// corrects each frame's error; LowPass the average of the recent ones (as they stand after the corrections sent),
// and only once it is beyond the seeing's measured jitter as well as minMove.
enum class DecAlgorithm { ResistSwitch, LowPass };
std::string_view decAlgorithmName(DecAlgorithm algorithm);
std::optional<DecAlgorithm> decAlgorithmNamed(std::string_view name);

struct DecSettings {
    DecAlgorithm algorithm = DecAlgorithm::LowPass;
    LowPassSettings lowPass;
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

    // The pulses that correct the star's offset from the lock position under this calibration, for a frame taken
    // at seconds (on any steady clock; the trend algorithm fits rates over it).
    Correction correct(AxisOffset error, const Calibration &calibration, double seconds);
    // As above, at one second per call.
    Correction correct(AxisOffset error, const Calibration &calibration) {
        return correct(error, calibration, double(calls_));
    }
    // The lock moved by shift (a dither): the history is kept, taken from the new lock.
    void lockMoved(AxisOffset shift);
    // Forgets the history: after a dither, a pause, or a new calibration.
    void reset();

    // The settings by name, as guiding programs ask for them per axis ("ra" or "dec").
    static std::vector<std::string> parameterNames(std::string_view axis);
    std::optional<double> parameter(std::string_view axis, std::string_view name) const;
    // The aggression of the RA algorithm in use, as the "Aggression" parameter names it.
    double &raAggression();
    double raAggression() const { return const_cast<GuideAlgorithms *>(this)->raAggression(); }
    bool setParameter(std::string_view axis, std::string_view name, double value);

  private:
    double lastRaMove_ = 0;
    int decSide_ = 0; // the sign of the last Dec correction's error; 0 before the first
    std::deque<double> decHistory_;
    RaTrend trend_;
    RaKalman kalman_;
    DecLowPass decLowPass_;
    unsigned long calls_ = 0;
};

} // namespace korvelux::guider
