// test_pattern.h: checking a delivered image against the simulated camera's test pattern.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvelux::test {

// Empty when the image is frame n of the camera's test pattern, as the camera
// defines it: image byte j of line y is (j + 3y + n) mod 256. Otherwise where
// and how the first byte differs.
inline std::string patternMismatch(const std::uint8_t *image, unsigned width, unsigned height, unsigned frame) {
    for (unsigned y = 0; y < height; ++y)
        for (unsigned j = 0; j < width; ++j) {
            const unsigned expected = (j + 3 * y + frame) % 256;
            const unsigned got = image[std::size_t{y} * width + j];
            if (got != expected)
                return "row " + std::to_string(y) + " column " + std::to_string(j) + ": got " + std::to_string(got) +
                       ", expected " + std::to_string(expected);
        }
    return {};
}

} // namespace korvelux::test
