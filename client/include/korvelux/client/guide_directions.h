// guide_directions.h: sky directions of a guide pulse and the camera's guide-port direction bits.
#pragma once

#include <string_view>

namespace korvelux::client {

// The camera's direction word: bit 0 moves +X, bit 1 -X, bit 2 +Y, bit 3 -Y.
inline constexpr unsigned GUIDE_PLUS_X = 0x1;
inline constexpr unsigned GUIDE_MINUS_X = 0x2;
inline constexpr unsigned GUIDE_PLUS_Y = 0x4;
inline constexpr unsigned GUIDE_MINUS_Y = 0x8;

// As ST-4 names them (and Alpaca numbers them: North 0, South 1, East 2, West 3).
enum class GuideDirection { North = 0, South = 1, East = 2, West = 3 };
std::string_view directionName(GuideDirection direction);

// Which axis a direction pulses: north/south the Y axis, east/west the X axis.
enum class GuideAxis { X, Y };
GuideAxis axisOf(GuideDirection direction);

// The one mapping every front end uses: North +Y, South -Y, West +X, East -X; reversing an axis swaps
// its two directions (for a camera mounted the other way round).
struct GuideMapping {
    bool reverseNorthSouth = false;
    bool reverseEastWest = false;
    unsigned directionBits(GuideDirection direction) const;
};

} // namespace korvelux::client
