// scripted_mount.h: a mount in pixels of the guide image, with known axes, rates and Dec backlash, whose star
// moves by a scripted disturbance: for testing calibration and guide algorithms without images.
#pragma once

#include "calibration.h"

#include <cmath>
#include <functional>
#include <random>

namespace korvelux::guider::test {

struct ScriptedMount {
    double raAngle = 0, decAngle = 1.5707963267948966; // radians
    double raRate = 0.005, decRate = 0.005;            // pixels per ms
    double backlashMs = 0;                             // of Dec pulse lost on each reversal
    double noise = 0;                                  // pixels of centroid jitter per frame, standard deviation
    std::function<Point(double seconds)> disturbance = [](double) { return Point{}; };

    Point star() {
        Point p = disturbance(seconds_) + moved_;
        if (noise > 0) {
            std::normal_distribution<double> jitter(0, noise);
            p = p + Point{jitter(random_), jitter(random_)};
        }
        return p;
    }
    // Where the star would be without the jitter.
    Point trueStar() const { return disturbance(seconds_) + moved_; }
    void pulse(GuideDirection direction, unsigned ms) {
        double length = ms;
        const bool dec = direction == GuideDirection::North || direction == GuideDirection::South;
        if (dec) {
            const int side = direction == GuideDirection::North ? 1 : -1;
            if (side != decSide_) slack_ = backlashMs, decSide_ = side;
            const double taken = std::min(slack_, length);
            slack_ -= taken;
            length -= taken;
        }
        const double angle = dec ? decAngle : raAngle, rate = dec ? decRate : raRate;
        const double sign = (direction == GuideDirection::West || direction == GuideDirection::North) ? 1 : -1;
        moved_ = moved_ + Point{std::cos(angle), std::sin(angle)} * (sign * rate * length);
    }
    void advance(double seconds) { seconds_ += seconds; }
    double seconds() const { return seconds_; }

  private:
    double seconds_ = 0;
    Point moved_;
    int decSide_ = 0;
    double slack_ = 0;
    std::mt19937 random_{7};
};

// Exposes the star for seconds, as a camera does: the mount runs on, and the centroid is the star's mean position
// over the exposure (exact for motion that is straight over one exposure) plus the jitter.
inline Point exposeStar(ScriptedMount &mount, double seconds) {
    const Point from = mount.trueStar();
    mount.advance(seconds);
    const Point jitter = mount.star() - mount.trueStar();
    return (from + mount.trueStar()) * 0.5 + jitter;
}

} // namespace korvelux::guider::test
