// super_pixels.h: the 2 x 2 cells of a colour mosaic summed into one value each, where stars are found and measured.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace korvelux::analysis::detail {

// Each cell holds one site of every colour (two green), so its sum sees a star alike wherever it falls on the
// mosaic and whatever its colour. Values are 0..4 * MAX_ADU; a cell with a saturated site carries SATURATED_CELL.
inline constexpr std::uint16_t SATURATED_CELL = 0x8000;
inline constexpr std::uint16_t CELL_VALUE = 0x7fff;
inline constexpr unsigned CELL_LEVELS = 4 * 255 + 1;

struct SuperPixels {
    unsigned width = 0;  // cells per row: half the image's columns, an odd last column left out
    unsigned height = 0; // rows of cells, likewise
    std::vector<std::uint16_t> cells;
    std::vector<std::uint32_t> histogram; // CELL_LEVELS counts of the cell values
    std::uint16_t value(unsigned x, unsigned y) const { return cells[std::size_t{y} * width + x] & CELL_VALUE; }
};

// One pass over the mosaic (width x height, row after row; mosaic holds at least width * height bytes).
SuperPixels superPixelsOf(std::span<const std::uint8_t> mosaic, unsigned width, unsigned height);

// Blocks of factor x factor cells summed (a last partial row or column of blocks left out), for finding stars
// spread too thin to stand out cell by cell. factor * factor * 4 * MAX_ADU must fit CELL_VALUE.
SuperPixels coarserCells(const SuperPixels &cells, unsigned factor);

} // namespace korvelux::analysis::detail
