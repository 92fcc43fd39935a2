// block_decoder.cpp: window, line length and stream size from the block's own fields.
#include "sim/block_decoder.h"

#include "wire/wire_format.h"

namespace korvelux::sim {

using namespace wire;

SensorReadout decodeBlock(const RegisterBlock &block) {
    const std::uint8_t *b = block.data();
    SensorReadout r;
    r.exposureRemainderMs = loadLittleEndian16(b + block::EXPOSURE_REMAINDER);
    r.gain2 = loadBigEndian16(b + block::GAIN2);
    r.gain3 = loadBigEndian16(b + block::GAIN3);
    r.gain1 = loadBigEndian16(b + block::GAIN1);
    r.rowStart = loadBigEndian16(b + block::ROW_START);
    r.colStart = loadBigEndian16(b + block::COL_START);
    r.rowSize = loadBigEndian16(b + block::ROW_SIZE);
    r.colSize = loadBigEndian16(b + block::COL_SIZE);
    r.hBlank = loadBigEndian16(b + block::H_BLANK);
    r.vBlank = loadBigEndian16(b + block::V_BLANK);
    r.binning = loadBigEndian16(b + block::REG22) == BINNING2_CODE ? 2 : 1;
    r.shutterLines = loadBigEndian32(b + block::SHUTTER);
    r.pre = loadLittleEndian24(b + block::PRE);
    r.frameBytes = loadLittleEndian24(b + block::FRAME_BYTES);
    r.post = loadLittleEndian24(b + block::POST);
    r.reset = loadLittleEndian24(b + block::RESET);

    // The sensor's own view: the window from its start registers, and a line
    // of the columns read (binned in pairs at binning 2), the blanking and the
    // readout mode's fixed overhead.
    r.windowX = r.colStart - ARRAY_FIRST_COLUMN;
    r.windowY = r.rowStart - ARRAY_FIRST_ROW;
    const std::uint32_t columnsRead = r.colSize + 1;
    if (r.binning == 2) {
        r.streamedColumns = columnsRead / 2;
        r.lineLength = r.streamedColumns + r.hBlank + BINNING2_LINE_EXTRA + BINNING2_LINE_OVERHEAD;
    } else {
        r.streamedColumns = columnsRead;
        r.lineLength = r.streamedColumns + r.hBlank + (BINNING1_LINE_EXTRA - 1) + BINNING1_LINE_OVERHEAD;
    }
    r.exposureMs = r.exposureRemainderMs +
                   r.shutterLines * static_cast<double>(r.lineLength) / static_cast<double>(PIXEL_CLOCKS_PER_MS);
    return r;
}

} // namespace korvelux::sim
