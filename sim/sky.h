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

// A guide pulse as the firmware receives it: the direction bits (bit0 +X,
// bit1 -X, bit2 +Y, bit3 -Y) and each axis's duration in tenths of a
// millisecond. The whole move is applied at once; a negative duration moves
// nothing on its axis.
void guidePulse(std::uint16_t direction, std::int32_t xDuration, std::int32_t yDuration);
FieldOffset fieldOffset();
void resetField();

// Sky brightness at a sensor position, in ADU per second at unit gain: the
// background plus the stars of a fixed pseudo-random field, seen through the
// given field offset.
float skyFlux(double sensorX, double sensorY, FieldOffset offset);

} // namespace korvelux::sim
