// pulse_motion.h: how far the guider's own pulses moved the star during an exposure, so that a frame exposed while
// a pulse ran is measured too: its centroid is the time-average of the star's path, and the part of each pulse's
// move that the average did not show is added back to give where the star stands once the pulses have ended.
#pragma once

#include "guide_geometry.h"

#include <chrono>
#include <vector>

namespace korvelux::guider {

class PulseMotion {
  public:
    using Clock = std::chrono::system_clock;
    using Ms = std::chrono::duration<double, std::milli>;

    // A pulse on one axis (raAxis: RA, otherwise Dec) began at start, lasts length (real time) and moves the star
    // by move on the image when it has ended. A new pulse on an axis ends the one running there, as the camera's
    // guide port does.
    void add(bool raAxis, Clock::time_point start, Ms length, Point move);
    // The part of the pulses' moves a frame exposed from start for length did not show: the star's offset from
    // the frame's centroid once every pulse has run out. Pulses that ended before the exposure began are forgotten.
    Point unseen(Clock::time_point start, Ms length);
    // How far the pulses moved the star while the frame was exposed, in pixels: a trail longer than about a pixel
    // is measured at its brightest part, not at its average, so such a frame is better not measured.
    double trail(Clock::time_point start, Ms length) const;
    void clear() { pulses_.clear(); }

  private:
    struct Pulse {
        bool raAxis;
        Clock::time_point start;
        Ms length;
        Point move;
    };
    std::vector<Pulse> pulses_;
};

} // namespace korvelux::guider
