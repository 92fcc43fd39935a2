// star_agreement.h: which guide stars' offsets agree with the others'. The seeing and the mount move every star of
// a guider's small field alike, so a star whose offset stands apart from the rest is a wrong measurement (a
// neighbour or a hot pixel taken for it, a centroid thrown by a cosmic ray), not a motion to correct.
#pragma once

#include "guide_geometry.h"

#include <optional>
#include <vector>

namespace korvelux::guider {

struct StarAgreement {
    Point median;            // of the offsets measured (per axis); none measured: 0
    std::vector<bool> apart; // per star: measured, and more than apartPx from the median
};

// The offsets of the stars of one frame (nothing where a star was not found). With fewer than three measured no
// star is told apart: two that disagree cannot say which is wrong.
StarAgreement starAgreement(const std::vector<std::optional<Point>> &offsets, double apartPx);

} // namespace korvelux::guider
