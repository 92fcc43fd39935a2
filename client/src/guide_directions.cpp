// guide_directions.cpp: which guide-port bits and which axis each sky direction pulses.
#include "korvelux/client/guide_directions.h"

namespace korvelux::client {

std::string_view directionName(GuideDirection direction) {
    switch (direction) {
    case GuideDirection::North:
        return "north";
    case GuideDirection::South:
        return "south";
    case GuideDirection::East:
        return "east";
    case GuideDirection::West:
        return "west";
    }
    return "unknown";
}

// Reversing a direction changes only the sign, never the axis, so no mapping is needed here.
GuideAxis axisOf(GuideDirection direction) {
    return direction == GuideDirection::North || direction == GuideDirection::South ? GuideAxis::Y : GuideAxis::X;
}

// The two directions of an axis yield opposite bits, and a reverse flag swaps the pair: with
// reverseEastWest set, West gives GUIDE_MINUS_X and East GUIDE_PLUS_X. The flags are independent,
// so reversing one axis leaves the other alone.
unsigned GuideMapping::directionBits(GuideDirection direction) const {
    switch (direction) {
    case GuideDirection::North:
        return reverseNorthSouth ? GUIDE_MINUS_Y : GUIDE_PLUS_Y;
    case GuideDirection::South:
        return reverseNorthSouth ? GUIDE_PLUS_Y : GUIDE_MINUS_Y;
    case GuideDirection::West:
        return reverseEastWest ? GUIDE_MINUS_X : GUIDE_PLUS_X;
    case GuideDirection::East:
        return reverseEastWest ? GUIDE_PLUS_X : GUIDE_MINUS_X;
    }
    // Only a value cast from outside the enum gets here; it selects no bits.
    return 0;
}

} // namespace korvelux::client
