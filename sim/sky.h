// sky.h: the star field the simulated camera looks at, in focus or defocused, seen through the field's guide moves.
#pragma once

#include "sim/field_motion.h"
#include "sim/rig_frame.h"

#include <memory>
#include <vector>

namespace korvelux::sim {

// The stars of the fixed pseudo-random field drawn once onto a sensor-sized
// map of ADU per second at unit gain, for one defocus.
struct StarMap {
    double defocus = 0.0; // pixels, as asked
    std::vector<float> flux;
};

// The stars of the fixed pseudo-random field, in sensor pixels: the scene when no catalogue sky is given.
std::shared_ptr<const std::vector<Star>> seededStars();
// The sky's own light, in ADU per second at unit gain.
float skyBackground();

// The map for a defocus in pixels (the radius of the disc a star spreads
// into; 0 in focus, the sign ignored). Drawn when first asked for; the map in
// focus and the last defocused one are kept. Thread-safe.
std::shared_ptr<const StarMap> starMapFor(double defocusPixels);

// Sky brightness along one sensor row, in ADU per second at unit gain: the
// background plus the stars, seen through each position of the field during
// the exposure and averaged over them, so that a star that moved leaves a
// trail. The positions are the same for every column, so the sub-pixel
// weights are fixed once per row.
class SkyRow {
  public:
    SkyRow(const StarMap &stars, int sensorY, const FieldPath &path);
    float flux(int sensorX) const;

  private:
    // One position of the field: the map rows about the sample point and the bilinear weights.
    struct Sample {
        const float *top = nullptr;    // map row above the sample point, or null outside the field
        const float *bottom = nullptr; // map row below it
        int shiftX = 0;                // map column = sensor column + shiftX (+ 1 for the right neighbour)
        float ax = 0, ay = 0;          // weights of the right and lower neighbours
    };
    std::array<Sample, MAX_PATH_SAMPLES> samples_;
    unsigned count_ = 0;
};

} // namespace korvelux::sim
