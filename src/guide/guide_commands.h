// guide_commands.h: guide pulses on the camera's guide port and their cancellation.
#pragma once

#include <cstdint>

namespace korvelux {

// Starts pulses on both axes: direction is the port's bit word, unchanged;
// durations are in milliseconds, -1 passed through as is. 1 with no camera
// open, else 0 (the camera's reply is not checked).
int guidePulse(std::uint32_t direction, int xDuration, int yDuration);

// Ends the pulses on the axes asked for; 1 with no camera open, else 0.
int cancelGuide(int stopX, int stopY);

} // namespace korvelux
