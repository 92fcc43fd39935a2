// colour_reconstruction.h: colour pixels from a raw mosaic frame, by a 2x2 neighbourhood rule.
#pragma once

#include <cstdint>

namespace korvelux {

// Writes (height - 1) rows of width colour pixels (blue, green, red bytes) to
// destination; nothing when width is 0 or height is below 2. Output row i is
// made of source rows i and i + 1. Source must hold width * height + 1
// samples: the last pixel reads the sample that follows the frame.
// Runs the best kernel this processor offers.
void reconstructColour(const std::uint8_t *source, std::uint8_t *destination, std::uint32_t width,
                       std::uint32_t height);

// The same for 16-bit samples, taken as they are (no scaling): a blue or red
// sample above 255, or a green pair summing above 511, saturates.
void reconstructColour(const std::uint16_t *source, std::uint8_t *destination, std::uint32_t width,
                       std::uint32_t height);

namespace scalar {

// The portable one-pixel-at-a-time form of both: the reference every vector
// kernel must equal byte for byte, and the kernel of builds without Highway.
void reconstructColour(const std::uint8_t *source, std::uint8_t *destination, std::uint32_t width,
                       std::uint32_t height);
void reconstructColour(const std::uint16_t *source, std::uint8_t *destination, std::uint32_t width,
                       std::uint32_t height);

} // namespace scalar

} // namespace korvelux
