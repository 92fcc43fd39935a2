// column_order.cpp: the tiled turn of rows into columns.
#include "column_order.h"

#include <algorithm>

namespace korvelux::alpaca {

namespace {
// 32 x 32: the 32 columns written at once stay in the first-level cache whatever the height (with 64, columns a
// multiple of 512 bytes apart fall into too few of its sets and push each other out).
constexpr unsigned TILE = 32;
} // namespace

ColumnImage columnOrder(const imaging::ImageView &mosaic) {
    const unsigned width = mosaic.width, height = mosaic.height;
    ColumnImage out;
    out.width = width;
    out.height = height;
    const std::size_t size = std::size_t{width} * height;
    if (!mosaic.complete()) {
        out.columns.assign(size, 0);
        out.complete = false;
        return out;
    }
    out.columns.resize(size);
    std::uint8_t *to = out.columns.data();
    for (unsigned y0 = 0; y0 < height; y0 += TILE) {
        const unsigned y1 = std::min(height, y0 + TILE);
        for (unsigned x0 = 0; x0 < width; x0 += TILE) {
            const unsigned x1 = std::min(width, x0 + TILE);
            // A row's stretch of the tile read in order; the tile's columns each take one byte.
            for (unsigned y = y0; y < y1; ++y) {
                const std::uint8_t *row = mosaic.row(y);
                std::uint8_t *at = to + y;
                for (unsigned x = x0; x < x1; ++x)
                    at[std::size_t{x} * height] = row[x];
            }
        }
    }
    return out;
}

} // namespace korvelux::alpaca
