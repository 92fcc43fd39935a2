// ra_closed_loop.h: an RA algorithm closed on a scripted mount, for comparing RA algorithms on the same motions.
#pragma once

#include "guide_algorithms.h"
#include "scripted_mount.h"

#include <cmath>
#include <functional>
#include <numbers>

namespace korvelux::guider::test {

// Two-second frames for ten minutes with the RA algorithm given (Dec not guided); the true position's RA RMS from
// the second minute. pulses, when given, counts the RA pulses sent.
inline double guidedRaRms(const std::function<Point(double)> &disturbance, double noise, RaAlgorithm algorithm,
                          unsigned *pulses = nullptr) {
    ScriptedMount mount;
    mount.disturbance = disturbance;
    mount.noise = noise;
    GuideAlgorithms a;
    a.ra.algorithm = algorithm;
    a.dec.mode = DecMode::Off;
    Calibration cal;
    cal.raAngle = 0;
    cal.decAngle = std::numbers::pi / 2;
    cal.raRate = cal.decRate = mount.raRate;
    const Point lock = mount.trueStar();
    double sum = 0;
    unsigned n = 0;
    for (int frame = 0; frame < 300; ++frame) {
        const Point from = mount.trueStar();
        const Point star = exposeStar(mount, 2.0);
        // The true mean position over the exposure just ended, as a long exposure of the sky records it.
        const Point exposed = (from + mount.trueStar()) * 0.5 - lock;
        const Correction k = a.correct(cal.split(star - lock), cal, mount.seconds());
        if (k.ra.ms) {
            mount.pulse(k.ra.direction, k.ra.ms);
            if (pulses) ++*pulses;
        }
        if (mount.seconds() >= 60) sum += exposed.x * exposed.x, ++n;
    }
    return std::sqrt(sum / n);
}

} // namespace korvelux::guider::test
