// line_stripping.h: the streamed lines of a frame cut down to the image columns.
#pragma once

#include <cstdint>

namespace korvelux {

// Copies rows lines of width bytes from source, whose lines are lineLength
// bytes apart, to destination, rows after one another. Destination may be the
// same buffer as source: it never runs ahead of the source.
void stripLines(const std::uint8_t *source, std::uint8_t *destination, std::uint32_t rows, std::uint32_t width,
                std::uint32_t lineLength);

} // namespace korvelux
