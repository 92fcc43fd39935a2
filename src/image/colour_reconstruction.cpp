// colour_reconstruction.cpp: the mosaic-to-colour rule for 8- and 16-bit samples, and its entry points.
#include "image/colour_reconstruction.h"

#include "driver/driver_state.h"
#include "korvelux/korvelux.h"

#include <algorithm>
#include <cstddef>

namespace korvelux {

namespace {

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

// One output row from the even-indexed source row a and the odd-indexed
// source row b. The last pixel always has k = 0; walking back from it the
// pixels come in (odd k, even k) pairs, and an odd width leaves column 0
// alone with even k. Reads reach a[width] and b[width], the first samples of
// the row that follows in memory.
template <typename Sample>
void reconstructRow(const Sample *__restrict a, const Sample *__restrict b, std::uint8_t *__restrict out,
                    std::size_t width) {
    std::size_t first = 0;
    if (width % 2 == 1) {
        evenKPixel(a, b, 0, out);
        first = 1;
    }
    a += first;
    b += first;
    out += 3 * first;
    const std::size_t pairs = (width - first) / 2;
    for (std::size_t p = 0; p < pairs; ++p) {
        const std::size_t x = 2 * p;
        // Both pixels of a pair share the red sample a[x + 1].
        writePixel(out + 6 * p, b[x], std::uint32_t{a[x]} + b[x + 1], a[x + 1]);
        writePixel(out + 6 * p + 3, b[x + 2], std::uint32_t{b[x + 1]} + a[x + 2], a[x + 1]);
    }
}

template <typename Sample>
void reconstructFrame(const Sample *source, std::uint8_t *destination, std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height < 2) return;
    const std::size_t w = width;
    for (std::size_t i = 0; i + 1 < height; ++i) {
        // Of the two source rows, a is always the one with the even index.
        const std::size_t evenRow = (i % 2 == 0) ? i : i + 1;
        const std::size_t oddRow = (i % 2 == 0) ? i + 1 : i;
        reconstructRow(source + evenRow * w, source + oddRow * w, destination + 3 * w * i, w);
    }
}

} // namespace

void reconstructColour(const std::uint8_t *source, std::uint8_t *destination, std::uint32_t width,
                       std::uint32_t height) {
    reconstructFrame(source, destination, width, height);
}

void reconstructColour(const std::uint16_t *source, std::uint8_t *destination, std::uint32_t width,
                       std::uint32_t height) {
    reconstructFrame(source, destination, width, height);
}

} // namespace korvelux

extern "C" {

KORVELUX_API void KORVELUX_CALL debayerImage(const unsigned char *source, unsigned char *destination, unsigned width,
                                             unsigned height) {
    korvelux::reconstructColour(source, destination, width, height);
}

KORVELUX_API void KORVELUX_CALL debayerImageW(const unsigned short *source, unsigned char *destination, unsigned width,
                                              unsigned height) {
    korvelux::reconstructColour(source, destination, width, height);
}

KORVELUX_API void KORVELUX_CALL debayerBuffer(unsigned char *destination, unsigned width, unsigned height) {
    korvelux::reconstructColour(korvelux::rawBuffer(), destination, width, height);
}

} // extern "C"
