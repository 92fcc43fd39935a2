// colour_reconstruction.cpp: the portable colour rule over whole frames.
#include "image/colour_reconstruction.h"

#include "image/colour_rule.h"

#include <cstddef>

namespace korvelux::scalar {

namespace {

template <typename Sample>
void reconstructFrame(const Sample *source, std::uint8_t *destination, std::uint32_t width, std::uint32_t height) {
    using namespace colour_rule;
    if (width == 0 || height < 2) return;
    const std::size_t w = width;
    const std::size_t first = pairedFrom(w);
    for (std::size_t i = 0; i + 1 < height; ++i) {
        const Sample *a = source + evenSourceRow(i) * w;
        const Sample *b = source + oddSourceRow(i) * w;
        std::uint8_t *out = destination + 3 * w * i;
        // Reads reach a[w] and b[w], the first samples of the row that
        // follows in memory.
        if (first == 1) evenKPixel(a, b, 0, out);
        reconstructPairs(a + first, b + first, out + 3 * first, 0, (w - first) / 2);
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

} // namespace korvelux::scalar
