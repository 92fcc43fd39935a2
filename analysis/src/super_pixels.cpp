// super_pixels.cpp: summing the mosaic's 2 x 2 cells and counting their values in the same pass.
#include "super_pixels.h"

namespace korvelux::analysis::detail {

SuperPixels superPixelsOf(std::span<const std::uint8_t> mosaic, unsigned width, unsigned height) {
    SuperPixels sp;
    sp.width = width / 2;
    sp.height = height / 2;
    sp.histogram.assign(CELL_LEVELS, 0);
    sp.cells.resize(std::size_t{sp.width} * sp.height);
    for (unsigned y = 0; y < sp.height; ++y) {
        const std::uint8_t *top = mosaic.data() + std::size_t{2 * y} * width;
        const std::uint8_t *bottom = top + width;
        std::uint16_t *out = sp.cells.data() + std::size_t{y} * sp.width;
        for (unsigned x = 0; x < sp.width; ++x) {
            const unsigned a = top[2 * x], b = top[2 * x + 1], c = bottom[2 * x], d = bottom[2 * x + 1];
            const unsigned sum = a + b + c + d;
            const bool saturated = (a == 255) | (b == 255) | (c == 255) | (d == 255);
            out[x] = static_cast<std::uint16_t>(sum | (saturated ? SATURATED_CELL : 0u));
        }
        for (unsigned x = 0; x < sp.width; ++x)
            ++sp.histogram[out[x] & CELL_VALUE];
    }
    return sp;
}

SuperPixels coarserCells(const SuperPixels &cells, unsigned factor) {
    SuperPixels coarse;
    coarse.width = cells.width / factor;
    coarse.height = cells.height / factor;
    coarse.histogram.assign(std::size_t{factor} * factor * (CELL_LEVELS - 1) + 1, 0);
    coarse.cells.assign(std::size_t{coarse.width} * coarse.height, 0);
    for (unsigned y = 0; y < coarse.height * factor; ++y) {
        const std::uint16_t *in = cells.cells.data() + std::size_t{y} * cells.width;
        std::uint16_t *out = coarse.cells.data() + std::size_t{y / factor} * coarse.width;
        for (unsigned x = 0; x < coarse.width * factor; ++x) {
            // The value bits add up below the flag; the flag is kept once.
            const std::uint16_t cell = in[x];
            std::uint16_t &block = out[x / factor];
            block = static_cast<std::uint16_t>(((block & CELL_VALUE) + (cell & CELL_VALUE)) |
                                               ((block | cell) & SATURATED_CELL));
        }
    }
    for (const std::uint16_t block : coarse.cells)
        ++coarse.histogram[block & CELL_VALUE];
    return coarse;
}

} // namespace korvelux::analysis::detail
