// register_block.cpp: window, timing and exposure split, packed into the block.
#include "camera/register_block.h"

namespace korvelux {

namespace {

using namespace wire;

// Turns settings and gains into the register block, the frame geometry and the pipe time-out,
// without touching driver state. computeProgramming() picks the timing function for the binning
// mode; that function derives the window, line length, frame time and reset value, and asks
// splitExposure() how to share the exposure between shutter and camera timer. The frame time is
// then divided into PRE, frame bytes and POST, and everything is packed into the block. The
// arithmetic is unsigned 32-bit, so partial sums may wrap.
struct Timing {
    std::uint32_t colStart, rowStart, colSize, rowSize;
    std::uint32_t reg22;
    std::uint32_t shutter;
    std::uint32_t frameTime; // after any reduction, as POST uses it
    std::uint32_t reset;
    std::uint32_t exposure; // E: what remains beyond one frame
    FrameGeometry geometry;
};

// Long exposures integrate over the whole frame and leave the rest to the
// camera's timer; short ones set the shutter in lines.
struct Split {
    // Tells the timing functions to add the shutter lines to the reset value, which the long
    // branch does not need.
    bool shortBranch;
    std::uint32_t shutter;
    std::uint32_t exposure;
};

// With a frame of 100 ms, an exposure of 1000 ms leaves 900 ms to the timer and sets the shutter
// to frameLines - 1. An exposure of 100 ms or less takes the short branch, with no remainder.
Split splitExposure(std::uint32_t exposureMs, std::uint32_t frameTime, std::uint32_t frameLines,
                    std::uint32_t lineLength) {
    const std::uint32_t frameMs = frameTime / PIXEL_CLOCKS_PER_MS;
    if (frameMs < exposureMs) return {false, frameLines - 1, exposureMs - frameMs};
    // The product cannot overflow: on this branch exposureMs is at most frameMs, so the product is
    // at most frameTime.
    const std::uint32_t lines = lineLength == 0 ? 0 : (exposureMs * PIXEL_CLOCKS_PER_MS) / lineLength;
    const std::uint32_t s = lines & 0xFFFFu;
    // The shutter is at least one line, so an exposure of 0 ms still gives 1.
    return {true, s <= 1 ? 1u : s, 0};
}

Timing timingBinning1(const CaptureSettings &a) {
    constexpr std::uint32_t K = BINNING1_LINE_OVERHEAD;
    Timing t{};
    // Blanking lines beyond the base amount; vBlank must be at least BASE_V_BLANK, which
    // setDefaults() and setVBlank() ensure.
    const std::uint32_t v = a.vBlank - BASE_V_BLANK;
    t.colStart = (a.startX & BINNING1_ALIGN_MASK) + ARRAY_FIRST_COLUMN;
    t.rowStart = a.startY + ARRAY_FIRST_ROW;
    t.colSize = ((a.width - 1) & BINNING1_ALIGN_MASK) + 1;
    t.rowSize = ((a.height - 1) & BINNING1_ALIGN_MASK) + 1;
    const std::uint32_t w1 = t.colSize + 1;
    const std::uint32_t h1 = t.rowSize + 1;
    const std::uint32_t lineLength = t.colSize + a.hBlank + BINNING1_LINE_EXTRA + K;
    const std::uint32_t frameLines = t.rowSize + a.vBlank + FRAME_EXTRA_LINES;
    const std::uint32_t frameTime = lineLength * frameLines;
    std::uint32_t reset = (BINNING1_RESET_ROWS - 2 * v - h1) * lineLength +
                          (SENSOR_COLUMNS - w1) * (frameLines - v + 10) + (SENSOR_COLUMNS - w1) * (SENSOR_ROWS - h1);
    const Split split = splitExposure(a.exposureMs, frameTime, frameLines, lineLength);
    if (split.shortBranch) reset += (split.shutter + BINNING1_SHORT_RESET_LINES) * lineLength;
    // Reduces the value to less than one frame, with a guard against division by zero. The next
    // line adds a whole frame, so the value lies from one up to two frames before the constants
    // are applied.
    reset = frameTime == 0 ? reset : reset % frameTime;
    reset = reset + frameTime + BINNING1_RESET_BASE - K;
    t.reg22 = BINNING1_CODE;
    t.shutter = split.shutter;
    t.exposure = split.exposure;
    t.frameTime = frameTime;
    t.reset = reset;
    // The image size is the one the caller asked for, not the aligned register size. frameBytes
    // stays 0 until computeProgramming() fills it in.
    t.geometry = {a.width, a.height, lineLength, 0};
    return t;
}

Timing timingBinning2(const CaptureSettings &a) {
    constexpr std::uint32_t K = BINNING2_LINE_OVERHEAD;
    constexpr std::uint32_t BINNED_COLUMNS = SENSOR_COLUMNS / 2;
    constexpr std::uint32_t BINNED_ROWS = SENSOR_ROWS / 2;
    Timing t{};
    const std::uint32_t v = a.vBlank - BASE_V_BLANK;
    std::uint32_t colSize = a.width - 1;
    if (colSize < BINNING2_MIN_COL_SIZE) colSize = BINNING2_MIN_COL_SIZE;
    t.colStart = (a.startX & BINNING2_ALIGN_MASK) + ARRAY_FIRST_COLUMN;
    t.rowStart = a.startY + ARRAY_FIRST_ROW;
    t.colSize = (colSize & BINNING2_ALIGN_MASK) + 3;
    t.rowSize = ((a.height - 1) & BINNING2_ALIGN_MASK) + 3;
    // Two sensor columns make one binned column, so line length counts half of the window's
    // columns.
    const std::uint32_t w2 = (t.colSize + 1) / 2;
    const std::uint32_t imageWidth = a.width / 2;
    const std::uint32_t imageHeight = a.height / 2;
    const std::uint32_t lineLength = w2 + a.hBlank + BINNING2_LINE_EXTRA + K;
    const std::uint32_t frameLines = imageHeight + a.vBlank + FRAME_EXTRA_LINES;
    std::uint32_t frameTime = lineLength * frameLines;
    // The first factor is below zero and wraps; the later terms are added modulo 2^32, so the
    // total comes out right as long as its true value is not negative.
    std::uint32_t reset = (0u - BINNING2_RESET_LINES - 4 * v) * lineLength +
                          3 * lineLength * (BINNED_ROWS - imageHeight) - 1 +
                          (BINNED_COLUMNS - w2) * BINNING2_RESET_COLUMN_CLOCKS;
    // Must run before frameTime is shortened below: the split compares the exposure with the full
    // frame, while reset and POST use the shortened one.
    const Split split = splitExposure(a.exposureMs, frameTime, frameLines, lineLength);
    if (split.shortBranch) {
        reset += (split.shutter + BINNING2_SHORT_RESET_LINES) * lineLength;
        frameTime -= lineLength;
    }
    reset = reset + frameTime + BINNING2_RESET_BASE - K;
    t.reg22 = BINNING2_CODE;
    t.shutter = split.shutter;
    t.exposure = split.exposure;
    t.frameTime = frameTime;
    t.reset = reset;
    t.geometry = {imageWidth, imageHeight, lineLength, 0};
    return t;
}

} // namespace

Programming computeProgramming(const CaptureSettings &applied, const GainCodes &gains) {
    const Timing t = applied.binning == 2 ? timingBinning2(applied) : timingBinning1(applied);

    const std::uint32_t pre = applied.vBlank * t.geometry.lineLength;
    std::uint32_t frameBytes = t.geometry.lineLength * t.geometry.imageHeight;
    // POST is whatever PRE and the image lines leave of the frame. In binning 2 that is
    // FRAME_EXTRA_LINES lines, or one fewer on the short branch.
    std::uint32_t post = t.frameTime - pre - frameBytes;
    // A frame must never end on a 512-byte packet boundary, so that the last
    // bulk read of a frame ends on a short packet.
    if (frameBytes % 512 == 0) {
        // The extra byte is taken from POST, so the total stays equal to frameTime: 524288 bytes
        // become 524289 and POST loses one.
        frameBytes += 1;
        post -= 1;
    }

    Programming p;
    p.geometry = t.geometry;
    // Stores the adjusted count, so that the reader expects exactly as many bytes as the block
    // tells the camera to stream.
    p.geometry.frameBytes = frameBytes;
    p.exposureRemainderMs = t.exposure;
    // A remainder of 900 ms gives a time-out of 2900 ms; a short exposure has no remainder and
    // gets the margin alone.
    p.pipeTimeoutMs = t.exposure + PIPE_TIMEOUT_MARGIN_MS;

    std::uint8_t *b = p.block.data();
    storeLittleEndian16(b + block::EXPOSURE_REMAINDER, t.exposure);
    // Sensor register values go in big-endian, while the exposure remainder and the four clock and
    // byte counts below go in little-endian. gain2 fills two places in the block, and both must
    // carry the same value.
    storeBigEndian16(b + block::GAIN2, gains.gain2);
    storeBigEndian16(b + block::GAIN3, gains.gain3);
    storeBigEndian16(b + block::GAIN1, gains.gain1);
    storeBigEndian16(b + block::GAIN2_AGAIN, gains.gain2);
    storeBigEndian16(b + block::ROW_START, t.rowStart);
    storeBigEndian16(b + block::COL_START, t.colStart);
    storeBigEndian16(b + block::ROW_SIZE, t.rowSize);
    storeBigEndian16(b + block::COL_SIZE, t.colSize);
    storeBigEndian16(b + block::H_BLANK, applied.hBlank);
    storeBigEndian16(b + block::V_BLANK, applied.vBlank);
    storeBigEndian16(b + block::REG22, t.reg22);
    storeBigEndian16(b + block::REG23, t.reg22);
    // The shutter travels as a 32-bit big-endian value of a 16-bit count.
    storeBigEndian16(b + block::SHUTTER, 0);
    storeBigEndian16(b + block::SHUTTER + 2, t.shutter);
    for (std::size_t i = 0; i < CONSTANT_BYTES.size(); ++i)
        b[block::CONSTANTS + i] = CONSTANT_BYTES[i];
    // These four fields are three bytes wide, so a value must stay below 16777216 to arrive whole.
    storeLittleEndian24(b + block::PRE, pre);
    storeLittleEndian24(b + block::FRAME_BYTES, frameBytes);
    storeLittleEndian24(b + block::POST, post);
    storeLittleEndian24(b + block::RESET, t.reset);
    return p;
}

} // namespace korvelux
