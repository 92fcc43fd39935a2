// wire_format.h: the sensor, its clock and the 64-byte register block as the driver and the camera share them.
#pragma once

#include "wire/byte_order.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace korvelux::wire {

// The sensor's active array, in unbinned pixels.
inline constexpr std::uint32_t SENSOR_COLUMNS = 2048;
inline constexpr std::uint32_t SENSOR_ROWS = 1536;

// The sensor runs at this many pixel clocks per millisecond and streams one
// byte per pixel clock of a line.
inline constexpr std::uint32_t PIXEL_CLOCKS_PER_MS = 24000;

inline constexpr std::size_t REGISTER_BLOCK_BYTES = 64;
using RegisterBlock = std::array<std::uint8_t, REGISTER_BLOCK_BYTES>;

// Offsets of the fields in the block.
namespace block {
inline constexpr std::size_t EXPOSURE_REMAINDER = 0; // 16 bits, little-endian
inline constexpr std::size_t GAIN2 = 2;              // 16-bit fields from here on are big-endian
inline constexpr std::size_t GAIN3 = 4;
inline constexpr std::size_t GAIN1 = 6;
inline constexpr std::size_t GAIN2_AGAIN = 8;
inline constexpr std::size_t ROW_START = 10;
inline constexpr std::size_t COL_START = 12;
inline constexpr std::size_t ROW_SIZE = 14;
inline constexpr std::size_t COL_SIZE = 16;
inline constexpr std::size_t H_BLANK = 18;
inline constexpr std::size_t V_BLANK = 20;
inline constexpr std::size_t REG22 = 22; // binning mode words
inline constexpr std::size_t REG23 = 24;
inline constexpr std::size_t SHUTTER = 26;   // 32 bits, big-endian, of a 16-bit line count
inline constexpr std::size_t CONSTANTS = 30; // CONSTANT_BYTES, the same in every block
inline constexpr std::size_t PRE = 35;       // 24-bit fields are little-endian
inline constexpr std::size_t FRAME_BYTES = 38;
inline constexpr std::size_t POST = 41;
inline constexpr std::size_t RESET = 44;
} // namespace block

inline constexpr std::array<std::uint8_t, 5> CONSTANT_BYTES{0x00, 0x03, 0x5F, 0x00, 0x00};

// The binning mode words (REG22 and REG23) of each readout mode.
inline constexpr std::uint32_t BINNING1_CODE = 0x00;
inline constexpr std::uint32_t BINNING2_CODE = 0x11;

// Where the window's first pixel sits in the sensor's register terms.
inline constexpr std::uint32_t ARRAY_FIRST_COLUMN = 32;
inline constexpr std::uint32_t ARRAY_FIRST_ROW = 20;

// A line in pixel clocks is the columns read, the horizontal blanking and a
// fixed overhead of each readout mode: LINE_EXTRA plus LINE_OVERHEAD.
inline constexpr std::uint32_t BINNING1_LINE_EXTRA = 3; // beyond colSize, which is the columns read minus one
inline constexpr std::uint32_t BINNING2_LINE_EXTRA = 4; // beyond the binned columns read
inline constexpr std::uint32_t BINNING1_LINE_OVERHEAD = 369;
inline constexpr std::uint32_t BINNING2_LINE_OVERHEAD = 695;

// Lines per frame beyond the image rows and the vertical blanking.
inline constexpr std::uint32_t FRAME_EXTRA_LINES = 2;
// The vertical blanking the sensor needs at least; the timing counts beyond it.
inline constexpr std::uint32_t BASE_V_BLANK = 25;

// The binned readout reads a window of at least this colSize.
inline constexpr std::uint32_t BINNING2_MIN_COL_SIZE = 944;
// Window starts and sizes are aligned to the colour mosaic at binning 1 and to
// two mosaic cells at binning 2.
inline constexpr std::uint32_t BINNING1_ALIGN_MASK = 0xFFFE;
inline constexpr std::uint32_t BINNING2_ALIGN_MASK = 0xFFFC;

// Terms of the reset timing value.
inline constexpr std::uint32_t BINNING1_RESET_ROWS = 1538;          // sensor rows plus two
inline constexpr std::uint32_t BINNING1_RESET_BASE = 3996830;       // pixel clocks, before the line overhead
inline constexpr std::uint32_t BINNING1_SHORT_RESET_LINES = 1;      // beyond the shutter, on the short branch
inline constexpr std::uint32_t BINNING2_RESET_LINES = 234;          // lines the reset leads the frame by
inline constexpr std::uint32_t BINNING2_RESET_COLUMN_CLOCKS = 2159; // per binned column short of the sensor's
inline constexpr std::uint32_t BINNING2_RESET_BASE = 3996842;
inline constexpr std::uint32_t BINNING2_SHORT_RESET_LINES = 4;

} // namespace korvelux::wire
