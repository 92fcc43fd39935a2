// mount.h: the errors of the simulated mount and the atmosphere, as offsets of the field in camera time.
#pragma once

#include "sim/field_motion.h"
#include "sim/rig.h"

#include <array>
#include <cstdint>

namespace korvelux::sim {

// Where the mount's tracking errors put the field, in sensor pixels, msSinceStart of camera time after the field
// was last put back: the worm's periodic error in RA (X) and the drift of a mount whose polar axis is off, in both
// axes. Guide pulses come on top (FieldMotion).
FieldOffset mountError(const RigSettings &rig, double msSinceStart);

// The speeds a guide pulse moves the field at, in sensor pixels per millisecond, and the Dec backlash in
// milliseconds of a pulse: the guide rate in sky units seen at the rig's image scale; RA's shrinks with the
// cosine of the declination, as a star's RA motion does on the sky.
struct GuideRates {
    double xPixelsPerMs, yPixelsPerMs, yBacklashMs;
};
GuideRates guideRates(const RigSettings &rig);

// The atmosphere above the telescope: image motion and blur that change from moment to moment, correlated over
// about a second, the same for every star of the small field. Repeatable for a seed.
class Seeing {
  public:
    Seeing() = default;
    Seeing(const RigSettings &rig, std::uint64_t seed);
    // The image motion at a moment, in sensor pixels.
    FieldOffset motion(double ms) const;
    // A short exposure's star at a moment: the Gaussian sigma in sensor pixels.
    double sigma(double ms) const;

  private:
    static constexpr std::size_t WAVES = 12;
    struct Wave {
        double radiansPerMs, phaseX, phaseY;
    };
    std::array<Wave, WAVES> motion_{};
    std::array<Wave, 4> blur_{};
    double motionAmplitude_ = 0; // pixels, per wave
    double sigma_ = 0;           // pixels, the mean
};

} // namespace korvelux::sim
