// binning.cpp: the portable half-size binning from same-site samples two rows apart.
#include "image/binning.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

namespace korvelux::scalar {

namespace {

inline std::uint8_t binnedSample(std::uint32_t upper, std::uint32_t lower) {
    return static_cast<std::uint8_t>(std::min(2 * upper + 2 * lower, 255u));
}

// Outputs per block. A block reads all of its source samples into registers
// before it writes, so the loop needs no alias check and vectorises.
constexpr std::size_t BIN_BLOCK = 16;

// Output row from the source rows above (upper) and two below (lower), which
// lie at or after it in the same buffer. Outputs j .. j + n - 1 are stored
// after their own reads, and every later read of the row starts at 2 (j + n)
// or beyond, so no source byte is overwritten before it is read.
void binRow(const std::uint8_t *upper, const std::uint8_t *lower, std::uint8_t *out, std::size_t width) {
    std::size_t j = 0;
    // A block reads 2 * BIN_BLOCK samples, the last of them an odd column
    // that is not needed. Stopping one output short of the row's end keeps
    // that read inside the row, which on the frame's last source row is the
    // end of the buffer.
    for (; j + BIN_BLOCK < width; j += BIN_BLOCK) {
        std::array<std::uint8_t, 2 * BIN_BLOCK> up, low;
        std::array<std::uint8_t, BIN_BLOCK> binned;
        std::memcpy(up.data(), upper + 2 * j, up.size());
        std::memcpy(low.data(), lower + 2 * j, low.size());
        for (std::size_t q = 0; q < BIN_BLOCK; ++q)
            binned[q] = binnedSample(up[2 * q], low[2 * q]);
        std::memcpy(out + j, binned.data(), BIN_BLOCK);
    }
    for (; j < width; ++j)
        out[j] = binnedSample(upper[2 * j], lower[2 * j]);
}

} // namespace

void binHalf(std::uint8_t *buffer, std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0) return;
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t h = static_cast<std::size_t>(height);
    for (std::size_t i = 0; i < h; ++i)
        binRow(buffer + 4 * w * i, buffer + 4 * w * (i + 1), buffer + w * i, w);
}

} // namespace korvelux::scalar
