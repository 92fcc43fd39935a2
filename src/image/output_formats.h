// output_formats.h: the per-sample pixel formats GETBUFFER writes, as pure routines on caller memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvelux {

// Each runs the best kernel this processor offers; destination may have any
// alignment.

// Each 8-bit sample three times: grey as a blue, green, red pixel. 3 bytes per sample.
void writeGreyAsColour(const std::uint8_t *source, std::uint8_t *destination, std::size_t count);

// Each 16-bit sample three times as native 16-bit words. 6 bytes per sample.
void writeWideGreyAsColour(const std::uint16_t *source, std::uint8_t *destination, std::size_t count);

// Each 16-bit sample as a signed value offset by -32768, high byte first:
// the sample with its top bit inverted, big-endian. 2 bytes per sample.
void writeOffsetBigEndian(const std::uint16_t *source, std::uint8_t *destination, std::size_t count);

// Each 8-bit sample zero-extended to a 32-bit little-endian word. 4 bytes per sample.
void writeWords32(const std::uint8_t *source, std::uint8_t *destination, std::size_t count);

namespace scalar {

// The portable forms: the reference of the vector kernels, the remainder
// they leave at the end of a frame, and the kernels of builds without Highway.
void writeGreyAsColour(const std::uint8_t *source, std::uint8_t *destination, std::size_t count);
void writeWideGreyAsColour(const std::uint16_t *source, std::uint8_t *destination, std::size_t count);
void writeOffsetBigEndian(const std::uint16_t *source, std::uint8_t *destination, std::size_t count);
void writeWords32(const std::uint8_t *source, std::uint8_t *destination, std::size_t count);

} // namespace scalar

} // namespace korvelux
