// column_order.h: a mosaic turned from rows into ImageArray's order, one whole column after another.
#pragma once

#include "korvelux/imaging/image_view.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace korvelux::alpaca {

// An image in ImageArray's order (x outer, y inner): pixel (x, y) at x * height + y.
struct ColumnImage {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<std::uint8_t> columns;
    bool complete = true; // false: made from a mosaic shorter than width * height, the pixels all zero
};

// A mosaic (one channel; one whose pixels stop short of its rows counts as zeros) in column order. Done in square
// tiles that fit the first-level cache, so both the rows read and the columns written move through memory in
// order: the frame is turned at memory speed, where a column at a time reads the mosaic a row's length apart.
ColumnImage columnOrder(const imaging::ImageView &mosaic);

} // namespace korvelux::alpaca
