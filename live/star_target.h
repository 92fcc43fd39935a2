// star_target.h: the star the live view measures and zooms on: the brightest unsaturated star at first, or the one
// the user picked, followed from frame to frame. A target that saturates or is lost is reported so, never dropped
// for another in silence.
#pragma once

#include "korvelux/analysis/focus_metrics.h"
#include "korvelux/client/frame.h"

#include <mutex>
#include <optional>
#include <string>

namespace korvelux::live {

// What became of the target in one frame. Positions and sizes are in the frame's image pixels.
struct TargetReport {
    bool locked = false;    // picked by the user, rather than chosen as the brightest unsaturated star
    double x = 0, y = 0;    // where the target is, as far as it is known
    bool found = false;     // measured in this frame: star holds its figures
    bool saturated = false; // its core reaches full scale, so its size is not its own
    analysis::StarMeasure star;
    unsigned span = 0;   // the side of a square around the target that holds the whole star, for a zoom
    std::string warning; // why there are no figures, when there are none
};

// Thread-safe: pick() and release() come from the server, follow() from the frame thread.
class StarTarget {
  public:
    // The star nearest this point of the sensor (unbinned sensor pixels) becomes the target, until release().
    void pick(double sensorX, double sensorY);
    // The brightest unsaturated star is chosen afresh from the next frame.
    void release();
    // Finds the target in this frame and moves it there; nothing when there is no target and no star to choose.
    std::optional<TargetReport> follow(const client::Frame &frame, const analysis::FocusMetrics &metrics);

  private:
    struct Held {
        double sensorX = 0, sensorY = 0;
        bool locked = false;
        bool fresh = false; // picked and not yet found: the star may be further from the point than it will move
        double hfr = 0;     // last measured, 0 before; sets the size of the search
    };
    std::mutex mutex_;
    std::optional<Held> held_;
};

} // namespace korvelux::live
