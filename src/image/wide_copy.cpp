// wide_copy.cpp: the portable kernel that widens 8-bit samples to 16 bits.
#include "image/wide_copy.h"

#include "image/block_loop.h"

namespace korvelux {

void scalar::widenSamples(const std::uint8_t *source, std::uint16_t *destination, std::size_t count) {
    transformSamples<32, 1, std::uint16_t>(source, destination, count, [](std::uint8_t v, std::uint16_t *out) {
        out[0] = static_cast<std::uint16_t>(v << 8);
    });
}

} // namespace korvelux
