// star_profile.h: how a star's light spreads over the pixels, in focus and defocused.
#pragma once

#include <vector>

namespace korvelux::sim {

// The seeing blurs a star in focus to a round Gaussian of this width.
inline constexpr double STAR_SIGMA = 1.3; // pixels
// The widest defocus drawn: a star 200 pixels across. Larger values are taken as this.
inline constexpr double MAX_DEFOCUS = 100.0; // pixels

// The light per pixel of a star of unit flux at a distance from its centre.
// In focus it is the seeing's Gaussian. Out of focus, each point of the star
// becomes a disc of light (the telescope's aperture, seen through a focus
// that is off), blurred by the seeing: a star widens into a flat disc of
// defocus pixels' radius with soft edges, its flux unchanged, as in a
// refractor racked out of focus.
class StarProfile {
  public:
    // sigma: the Gaussian of the seeing in pixels (the fixed field's STAR_SIGMA unless a rig's seeing sets it).
    explicit StarProfile(double defocusPixels, double sigma = STAR_SIGMA);
    double at(double distance) const;
    // Beyond this many pixels from the centre a star adds nothing worth drawing.
    int reach() const { return reach_; }

  private:
    double defocus_ = 0.0;
    double sigma_ = STAR_SIGMA;
    int reach_ = 0;
    std::vector<double> table_; // at(distance) in steps of TABLE_STEP, for a defocused star
};

} // namespace korvelux::sim
