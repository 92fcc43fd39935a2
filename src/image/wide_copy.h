// wide_copy.h: the 16-bit copy of the current frame, made at most once per frame.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvelux {

// Each 8-bit sample becomes the high byte of a 16-bit sample (low byte 0).
// Runs the best kernel this processor offers.
void widenSamples(const std::uint8_t *source, std::uint16_t *destination, std::size_t count);

// Fills wideBuffer from the imageWidth x imageHeight samples at the start of
// rawBuffer unless wideValid says it already holds the current frame; sets
// wideValid. What a caller wrote into wideBuffer since then is kept.
void convertTo16();

namespace scalar {

// The portable form of widenSamples.
void widenSamples(const std::uint8_t *source, std::uint16_t *destination, std::size_t count);

} // namespace scalar

} // namespace korvelux
