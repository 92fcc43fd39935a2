// mount.cpp: periodic error and drift, guide rates at the image scale, and the seeing as sums of waves.
#include "sim/mount.h"
#include "sim/splitmix.h"

#include <algorithm>
#include <cmath>

namespace korvelux::sim {

namespace {
constexpr double TWO_PI = 6.283185307179586;
// A worm's error is not a pure sine: its second harmonic is a quarter as strong.
constexpr double SECOND_HARMONIC = 0.25;
// The image motion per axis, as a fraction of the seeing's FWHM (a small telescope's tip and tilt).
constexpr double MOTION_PER_FWHM = 0.25;
// How much a short exposure's blur varies about its mean.
constexpr double BLUR_VARIATION = 0.15;
// The optics' own blur, added to the seeing's in quadrature: a star is never sharper than this.
constexpr double OPTICS_SIGMA = 0.8; // pixels
constexpr double FWHM_PER_SIGMA = 2.3548200450309493;

} // namespace

FieldOffset mountError(const RigSettings &rig, double msSinceStart) {
    const double scale = rig.arcsecPerPixel();
    const double s = msSinceStart / 1000.0;
    const double worm = TWO_PI * s / rig.wormPeriodS;
    const double periodic = rig.periodicError * (std::sin(worm) + SECOND_HARMONIC * std::sin(2 * worm + 1.0));
    return {(periodic + rig.driftRa * s / 60.0) / scale, rig.driftDec * s / 60.0 / scale};
}

GuideRates guideRates(const RigSettings &rig) {
    const double arcsecPerMs = rig.guideRate * SIDEREAL_ARCSEC_PER_S / 1000.0;
    const double scale = rig.arcsecPerPixel();
    const double cosDec = std::max(0.05, std::cos(rig.pointingDec * TWO_PI / 360.0));
    return {arcsecPerMs * cosDec / scale, arcsecPerMs / scale, rig.backlash / arcsecPerMs};
}

Seeing::Seeing(const RigSettings &rig, std::uint64_t seed) {
    const double fwhmPixels = rig.seeing / rig.arcsecPerPixel();
    sigma_ = fwhmPixels / FWHM_PER_SIGMA;
    // Waves of 0.1 to 2 Hz with random phases: their sum wanders with a correlation time near a second and
    // averages out over a long exposure. Its rms per axis is the motion asked for.
    motionAmplitude_ = MOTION_PER_FWHM * fwhmPixels * std::sqrt(2.0 / WAVES);
    std::uint64_t state = seed ^ 0x5EE1A9ull;
    for (std::size_t i = 0; i < WAVES; ++i) {
        const double hz = 0.1 * std::pow(20.0, (i + unit(state)) / WAVES);
        motion_[i] = {TWO_PI * hz / 1000.0, TWO_PI * unit(state), TWO_PI * unit(state)};
    }
    for (std::size_t i = 0; i < blur_.size(); ++i) {
        const double hz = 0.2 * std::pow(10.0, (i + unit(state)) / blur_.size());
        blur_[i] = {TWO_PI * hz / 1000.0, TWO_PI * unit(state), 0};
    }
}

FieldOffset Seeing::motion(double ms) const {
    FieldOffset o;
    for (const Wave &w : motion_) {
        o.x += motionAmplitude_ * std::sin(w.radiansPerMs * ms + w.phaseX);
        o.y += motionAmplitude_ * std::sin(w.radiansPerMs * ms + w.phaseY);
    }
    return o;
}

double Seeing::sigma(double ms) const {
    double wander = 0;
    for (const Wave &w : blur_)
        wander += std::sin(w.radiansPerMs * ms + w.phaseX);
    const double seeing = sigma_ * (1.0 + BLUR_VARIATION * wander / std::sqrt(blur_.size() / 2.0) / 2.0);
    return std::hypot(seeing, OPTICS_SIGMA);
}

} // namespace korvelux::sim
