// sky.h: the star field the simulated camera looks at, and where guide pulses have moved it.
#pragma once

#include <cstdint>

namespace korvelux::sim {

// Where the field stands on the sensor, in sensor pixels, relative to where it
// stood when the camera came on the bus.
struct FieldOffset {
    double x = 0.0;
    double y = 0.0;
};

// The field moves at this rate while a guide pulse runs.
inline constexpr double GUIDE_PIXELS_PER_MS = 0.005;

// Moves the field by a guide pulse as the firmware receives it: the direction
// bits (bit0 +X, bit1 -X, bit2 +Y, bit3 -Y) and each axis's duration in tenths
// of a millisecond. The whole move is applied at once; a negative duration
// moves nothing on its axis.
void applyGuidePulse(FieldOffset &field, std::uint16_t direction, std::int32_t xDuration, std::int32_t yDuration);

// Sky brightness along one sensor row, in ADU per second at unit gain: the
// background plus the stars of a fixed pseudo-random field, seen through the
// given field offset. The offset is the same for every column, so the
// sub-pixel weights are fixed once per row.
class SkyRow {
  public:
    SkyRow(int sensorY, FieldOffset offset);
    float flux(int sensorX) const;

  private:
    const float *top_ = nullptr;    // map row above the sample point, or null outside the field
    const float *bottom_ = nullptr; // map row below it
    int shiftX_ = 0;                // map column = sensor column + shiftX_ (+ 1 for the right neighbour)
    float ax_ = 0, ay_ = 0;         // bilinear weights of the right and lower neighbours
};

} // namespace korvelux::sim
