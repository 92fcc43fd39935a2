// binning.h: half-size shrinking of an 8-bit raw frame, in place.
#pragma once

#include <cstdint>

namespace korvelux {

// Replaces the frame at the start of buffer (rows of 2 * width samples) by a
// width x height image: output (i, j) = min(2a + 2b, 255) with a at source
// row 2i and b at source row 2i + 2, both at column 2j. Nothing happens when
// width or height is 0 or less. Buffer must hold 4 * width * height +
// 2 * width - 1 bytes. Runs the best kernel this processor offers.
void binHalf(std::uint8_t *buffer, std::int32_t width, std::int32_t height);

namespace scalar {

// The portable form: the reference of the vector kernels, and the kernel of
// builds without Highway.
void binHalf(std::uint8_t *buffer, std::int32_t width, std::int32_t height);

} // namespace scalar

} // namespace korvelux
