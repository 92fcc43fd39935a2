// block_decoder.cpp: window, line length and stream size from the block's own fields.
#include "sim/block_decoder.h"

namespace korvelux::sim {

namespace {
// The sensor's fixed line overheads in pixel clocks, beyond the horizontal
// blanking, for each readout mode.
constexpr std::uint32_t LINE_OVERHEAD_BIN1 = 2 + 369;
constexpr std::uint32_t LINE_OVERHEAD_BIN2 = 4 + 695;
constexpr std::uint32_t ARRAY_FIRST_COLUMN = 32;
constexpr std::uint32_t ARRAY_FIRST_ROW = 20;
constexpr double CLOCKS_PER_MS = 24000.0;

std::uint32_t be16(const std::array<std::uint8_t, 64> &b, std::size_t at) {
    return (static_cast<std::uint32_t>(b[at]) << 8) | b[at + 1];
}
std::uint32_t le24(const std::array<std::uint8_t, 64> &b, std::size_t at) {
    return b[at] | (static_cast<std::uint32_t>(b[at + 1]) << 8) | (static_cast<std::uint32_t>(b[at + 2]) << 16);
}
} // namespace

SensorReadout decodeBlock(const std::array<std::uint8_t, 64> &b) {
    SensorReadout r;
    r.exposureRemainderMs = b[0] | (static_cast<std::uint32_t>(b[1]) << 8);
    r.gain2 = be16(b, 2);
    r.gain3 = be16(b, 4);
    r.gain1 = be16(b, 6);
    r.rowStart = be16(b, 10);
    r.colStart = be16(b, 12);
    r.rowSize = be16(b, 14);
    r.colSize = be16(b, 16);
    r.hBlank = be16(b, 18);
    r.vBlank = be16(b, 20);
    r.binning = be16(b, 22) == 0x11 ? 2 : 1;
    r.shutterLines = (be16(b, 26) << 16) | be16(b, 28);
    r.pre = le24(b, 35);
    r.frameBytes = le24(b, 38);
    r.post = le24(b, 41);
    r.reset = le24(b, 44);

    r.windowX = r.colStart - ARRAY_FIRST_COLUMN;
    r.windowY = r.rowStart - ARRAY_FIRST_ROW;
    const std::uint32_t columnsRead = r.colSize + 1;
    if (r.binning == 2) {
        r.streamedColumns = columnsRead / 2;
        r.lineLength = r.streamedColumns + r.hBlank + LINE_OVERHEAD_BIN2;
    } else {
        r.streamedColumns = columnsRead;
        r.lineLength = r.streamedColumns + r.hBlank + LINE_OVERHEAD_BIN1;
    }
    r.exposureMs = r.exposureRemainderMs + r.shutterLines * static_cast<double>(r.lineLength) / CLOCKS_PER_MS;
    return r;
}

} // namespace korvelux::sim
