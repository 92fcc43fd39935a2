// closed_loop.h: guide algorithms closed on a scripted mount, for comparing algorithms on the same motions.
#pragma once

#include "guide_algorithms.h"
#include "scripted_mount.h"

#include <cmath>
#include <functional>
#include <numbers>

namespace korvelux::guider::test {

struct ClosedLoopRun {
    Point rms; // pixels, of the true position along x (RA) and y (Dec) from the second minute on
    unsigned raPulses = 0, decPulses = 0;
};

// Two-second frames for ten minutes on the mount, its axes square to the image, guided by the algorithms.
inline ClosedLoopRun guideClosedLoop(ScriptedMount &mount, GuideAlgorithms &a) {
    Calibration cal;
    cal.raAngle = 0;
    cal.decAngle = std::numbers::pi / 2;
    cal.raRate = cal.decRate = mount.raRate;
    const Point lock = mount.trueStar();
    ClosedLoopRun run;
    Point sum;
    unsigned n = 0;
    for (int frame = 0; frame < 300; ++frame) {
        const Point from = mount.trueStar();
        const Point star = exposeStar(mount, 2.0);
        // The true mean position over the exposure just ended, as a long exposure of the sky records it.
        const Point exposed = (from + mount.trueStar()) * 0.5 - lock;
        const Correction k = a.correct(cal.split(star - lock), cal, mount.seconds());
        if (k.ra.ms) mount.pulse(k.ra.direction, k.ra.ms), ++run.raPulses;
        if (k.dec.ms) mount.pulse(k.dec.direction, k.dec.ms), ++run.decPulses;
        if (mount.seconds() >= 60) sum = sum + Point{exposed.x * exposed.x, exposed.y * exposed.y}, ++n;
    }
    run.rms = {std::sqrt(sum.x / n), std::sqrt(sum.y / n)};
    return run;
}

// The RA algorithm given alone (Dec not guided): the RA RMS. pulses, when given, counts the RA pulses sent.
inline double guidedRaRms(const std::function<Point(double)> &disturbance, double noise, RaAlgorithm algorithm,
                          unsigned *pulses = nullptr) {
    ScriptedMount mount;
    mount.disturbance = disturbance;
    mount.noise = noise;
    GuideAlgorithms a;
    a.ra.algorithm = algorithm;
    a.dec.mode = DecMode::Off;
    const ClosedLoopRun run = guideClosedLoop(mount, a);
    if (pulses) *pulses += run.raPulses;
    return run.rms.x;
}

} // namespace korvelux::guider::test
