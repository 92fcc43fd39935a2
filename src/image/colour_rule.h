// colour_rule.h: the 2x2 mosaic-to-colour rule for one pixel and one row, shared by every kernel.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace korvelux::colour_rule {

// One colour pixel from its blue sample, the sum of its two green samples and
// its red sample. Red gets a gain of 9/8; everything saturates at 255.
inline void writePixel(std::uint8_t *out, std::uint32_t blue, std::uint32_t greenSum, std::uint32_t red) {
    red += red >> 3;
    out[0] = static_cast<std::uint8_t>(std::min(blue, 255u));
    out[1] = static_cast<std::uint8_t>(std::min(greenSum >> 1, 255u));
    out[2] = static_cast<std::uint8_t>(std::min(red, 255u));
}

// The pattern of a pixel depends on how many pixels still follow it in the
// row (k = width - 1 - x), not on x. The pixel with even k takes blue from
// the right neighbour in b and red from a; the pixel with odd k takes blue
// from b and red from the right neighbour in a.
template <typename Sample> inline void evenKPixel(const Sample *a, const Sample *b, std::size_t x, std::uint8_t *out) {
    writePixel(out, b[x + 1], std::uint32_t{b[x]} + a[x + 1], a[x]);
}

// Pairs [firstPair, endPair) of a row whose width is even: pair p is the
// pixels 2p (odd k) and 2p + 1 (even k). Both share the red sample a[2p + 1].
template <typename Sample>
inline void reconstructPairs(const Sample *__restrict a, const Sample *__restrict b, std::uint8_t *__restrict out,
                             std::size_t firstPair, std::size_t endPair) {
    for (std::size_t p = firstPair; p < endPair; ++p) {
        const std::size_t x = 2 * p;
        writePixel(out + 6 * p, b[x], std::uint32_t{a[x]} + b[x + 1], a[x + 1]);
        writePixel(out + 6 * p + 3, b[x + 2], std::uint32_t{b[x + 1]} + a[x + 2], a[x + 1]);
    }
}

// Where a row's pairs start: the last pixel always has k = 0, and walking
// back from it the pixels come in (odd k, even k) pairs, so an odd width
// leaves column 0 alone with even k.
inline std::size_t pairedFrom(std::size_t width) { return width % 2; }

// Of the two source rows of output row i, the one with the even index (a)
// and the one with the odd index (b).
inline std::size_t evenSourceRow(std::size_t i) { return (i % 2 == 0) ? i : i + 1; }
inline std::size_t oddSourceRow(std::size_t i) { return (i % 2 == 0) ? i + 1 : i; }

} // namespace korvelux::colour_rule
