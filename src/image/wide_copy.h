// wide_copy.h: 8-bit samples widened to 16 bits, the high byte of each.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvelux {

// Each 8-bit sample becomes the high byte of a 16-bit sample (low byte 0).
// Runs the best kernel this processor offers.
void widenSamples(const std::uint8_t *source, std::uint16_t *destination, std::size_t count);

namespace scalar {

// The portable form of widenSamples.
void widenSamples(const std::uint8_t *source, std::uint16_t *destination, std::size_t count);

} // namespace scalar

} // namespace korvelux
