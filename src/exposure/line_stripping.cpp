// line_stripping.cpp: one pass of row copies, in place or into the caller's buffer.
#include "exposure/line_stripping.h"

#include <cstring>

namespace korvelux {

void stripLines(const std::uint8_t *source, std::uint8_t *destination, std::uint32_t rows, std::uint32_t width,
                std::uint32_t lineLength) {
    if (width == 0 || rows == 0) return;
    if (width == lineLength && source == destination) return; // already compact
    for (std::uint32_t row = 0; row < rows; ++row) {
        // In place, a row may overlap the one it is moved over.
        std::memmove(destination, source, width);
        source += lineLength;
        destination += width;
    }
}

} // namespace korvelux
