// calibration.h: how far and which way a guide pulse moves the star on each axis, measured by pulsing the mount.
#pragma once

#include "guide_geometry.h"

#include "korvelux/client/guide_directions.h"

#include <optional>
#include <string>
#include <vector>

namespace korvelux::guider {

using client::GuideDirection;

// What a calibration found: per axis the image direction a West (RA) and a North (Dec) pulse moves the star, and
// how fast, in pixels per millisecond of pulse.
struct Calibration {
    double raAngle = 0, decAngle = 0; // radians on the image, from +x towards +y
    double raRate = 0, decRate = 0;   // pixels per ms
    unsigned binning = 1;
    // The pointing's declination when it was measured (degrees), where known: the RA rate scales with its cosine.
    std::optional<double> declination;
    // How far the axes are from square, degrees (0 for a perfect mount and camera).
    double orthogonalityError = 0;

    // The offset split along the two axes, as the sum of a move along each.
    AxisOffset split(Point offset) const;
    // The image offset of moves along the axes.
    Point join(AxisOffset offset) const;
    // The same calibration for another declination and binning: the RA rate follows cos(dec); rates in pixels
    // scale inversely with binning.
    Calibration adaptedTo(std::optional<double> newDeclination, unsigned newBinning) const;
};

// Kept calibrations: one per binning, reused while the pointing's declination stays within REUSE_DEGREES of the one
// it was measured at (the RA rate is rescaled by the cosine) or the declination is not known.
inline constexpr double REUSE_DEGREES = 20.0;
class CalibrationStore {
  public:
    void keep(const Calibration &calibration);
    std::optional<Calibration> usableFor(unsigned binning, std::optional<double> declination) const;
    void clear() { kept_.clear(); }
    bool empty() const { return kept_.empty(); }

  private:
    std::vector<Calibration> kept_;
};

struct CalibrationSettings {
    unsigned stepMs = 500;        // each calibration pulse
    double distance = 20.0;       // pixels an axis leg moves the star before it is measured
    unsigned maxSteps = 40;       // per leg: a mount that moves less has failed to calibrate
    unsigned backlashSteps = 20;  // North pulses at most to take up the Dec gear's slack
    double backlashClear = 3.0;   // pixels the star must move North before the Dec leg starts
    double maxOrthogonality = 12; // degrees; further from square is reported, and a calibration past twice it fails
    unsigned returnSteps = 0;     // 0: bring the star back with as many pulses as the leg took
};

// One calibration run, driven frame by frame: given where the star is, it says which pulse to send next.
// West leg, East return, Dec backlash cleared by North pulses, North leg, South return.
class CalibrationRun {
  public:
    enum class Phase { West, East, Backlash, North, South, Done, Failed };
    struct Step {
        Phase phase;
        GuideDirection direction;
        unsigned ms = 0; // 0 when the run has ended (Done or Failed)
        unsigned number = 0;
        Point offset; // of the star from where the leg started
    };

    CalibrationRun(const CalibrationSettings &settings, unsigned binning, std::optional<double> declination);
    // The star's position on the latest frame (after the previous pulse ended); the pulse to send.
    Step next(Point star);
    Phase phase() const { return phase_; }
    const std::optional<Calibration> &result() const { return result_; }
    const std::string &failure() const { return failure_; }
    // A warning worth an alert, such as axes far from square; empty when none.
    const std::string &warning() const { return warning_; }
    static const char *phaseName(Phase phase);

  private:
    Step fail(std::string reason);
    Step pulse(GuideDirection direction, Point offset);
    void finish();

    CalibrationSettings settings_;
    Phase phase_ = Phase::West;
    unsigned binning_;
    std::optional<double> declination_;
    std::optional<Point> legStart_;
    unsigned steps_ = 0, legSteps_ = 0, returned_ = 0;
    Point raMove_, eastMove_, decMove_; // per step, fitted to each leg's frames
    std::vector<Point> legPoints_;      // the star's offsets in the leg so far, one per step
    unsigned raSteps_ = 0, eastSteps_ = 0, decSteps_ = 0, backlashTaken_ = 0;
    std::optional<Calibration> result_;
    std::string failure_, warning_;
};

} // namespace korvelux::guider
