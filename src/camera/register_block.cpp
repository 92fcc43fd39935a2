// register_block.cpp: window, timing and exposure split, packed into the block.
#include "camera/register_block.h"

namespace korvelux {

namespace {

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
    bool shortBranch;
    std::uint32_t shutter;
    std::uint32_t exposure;
};

Split splitExposure(std::uint32_t exposureMs, std::uint32_t frameTime, std::uint32_t frameLines,
                    std::uint32_t lineLength) {
    const std::uint32_t frameMs = frameTime / PIXEL_CLOCKS_PER_MS;
    if (frameMs < exposureMs) return {false, frameLines - 1, exposureMs - frameMs};
    const std::uint32_t lines = lineLength == 0 ? 0 : (exposureMs * PIXEL_CLOCKS_PER_MS) / lineLength;
    const std::uint32_t s = lines & 0xFFFFu;
    return {true, s <= 1 ? 1u : s, 0};
}

Timing timingBinning1(const CaptureSettings &a) {
    constexpr std::uint32_t K = 369;
    Timing t{};
    const std::uint32_t v = a.vBlank - 25;
    t.colStart = (a.startX & 0xFFFEu) + 32;
    t.rowStart = a.startY + 20;
    t.colSize = ((a.width - 1) & 0xFFFEu) + 1;
    t.rowSize = ((a.height - 1) & 0xFFFEu) + 1;
    const std::uint32_t w1 = t.colSize + 1;
    const std::uint32_t h1 = t.rowSize + 1;
    const std::uint32_t lineLength = t.colSize + a.hBlank + 3 + K;
    const std::uint32_t frameLines = t.rowSize + a.vBlank + 2;
    const std::uint32_t frameTime = lineLength * frameLines;
    std::uint32_t reset =
        (1538 - 2 * v - h1) * lineLength + (2048 - w1) * (frameLines - v + 10) + (2048 - w1) * (1536 - h1);
    const Split split = splitExposure(a.exposureMs, frameTime, frameLines, lineLength);
    if (split.shortBranch) reset += (split.shutter + 1) * lineLength;
    reset = frameTime == 0 ? reset : reset % frameTime;
    reset = reset + frameTime + 3996830 - K;
    t.reg22 = 0;
    t.shutter = split.shutter;
    t.exposure = split.exposure;
    t.frameTime = frameTime;
    t.reset = reset;
    t.geometry = {a.width, a.height, lineLength, 0};
    return t;
}

Timing timingBinning2(const CaptureSettings &a) {
    constexpr std::uint32_t K = 695;
    Timing t{};
    const std::uint32_t v = a.vBlank - 25;
    std::uint32_t colSize = a.width - 1;
    if (colSize < 944) colSize = 944; // the binned sensor reads no narrower window
    t.colStart = (a.startX & 0xFFFCu) + 32;
    t.rowStart = a.startY + 20;
    t.colSize = (colSize & 0xFFFCu) + 3;
    t.rowSize = ((a.height - 1) & 0xFFFCu) + 3;
    const std::uint32_t w2 = (t.colSize + 1) / 2;
    const std::uint32_t imageWidth = a.width / 2;
    const std::uint32_t imageHeight = a.height / 2;
    const std::uint32_t lineLength = w2 + a.hBlank + 4 + K;
    const std::uint32_t frameLines = imageHeight + a.vBlank + 2;
    std::uint32_t frameTime = lineLength * frameLines;
    std::uint32_t reset =
        (0u - 234 - 4 * v) * lineLength + 3 * lineLength * (768 - imageHeight) - 1 + (1024 - w2) * 2159;
    const Split split = splitExposure(a.exposureMs, frameTime, frameLines, lineLength);
    if (split.shortBranch) {
        reset += (split.shutter + 4) * lineLength;
        frameTime -= lineLength;
    }
    reset = reset + frameTime + 3996842 - K;
    t.reg22 = 17;
    t.shutter = split.shutter;
    t.exposure = split.exposure;
    t.frameTime = frameTime;
    t.reset = reset;
    t.geometry = {imageWidth, imageHeight, lineLength, 0};
    return t;
}

void putBigEndian16(std::array<std::uint8_t, 64> &b, std::size_t at, std::uint32_t value) {
    b[at] = static_cast<std::uint8_t>(value >> 8);
    b[at + 1] = static_cast<std::uint8_t>(value);
}

void putLittleEndian24(std::array<std::uint8_t, 64> &b, std::size_t at, std::uint32_t value) {
    b[at] = static_cast<std::uint8_t>(value);
    b[at + 1] = static_cast<std::uint8_t>(value >> 8);
    b[at + 2] = static_cast<std::uint8_t>(value >> 16);
}

} // namespace

Programming computeProgramming(const CaptureSettings &applied, const GainCodes &gains) {
    const Timing t = applied.binning == 2 ? timingBinning2(applied) : timingBinning1(applied);

    const std::uint32_t pre = applied.vBlank * t.geometry.lineLength;
    std::uint32_t frameBytes = t.geometry.lineLength * t.geometry.imageHeight;
    std::uint32_t post = t.frameTime - pre - frameBytes;
    // A frame must never end on a 512-byte packet boundary, so that the last
    // bulk read of a frame ends on a short packet.
    if (frameBytes % 512 == 0) {
        frameBytes += 1;
        post -= 1;
    }

    Programming p;
    p.geometry = t.geometry;
    p.geometry.frameBytes = frameBytes;
    p.exposureRemainderMs = t.exposure;
    p.pipeTimeoutMs = t.exposure + PIPE_TIMEOUT_MARGIN_MS;

    auto &b = p.block;
    b[block::EXPOSURE_REMAINDER] = static_cast<std::uint8_t>(t.exposure);
    b[block::EXPOSURE_REMAINDER + 1] = static_cast<std::uint8_t>(t.exposure >> 8);
    putBigEndian16(b, block::GAIN2, gains.gain2);
    putBigEndian16(b, block::GAIN3, gains.gain3);
    putBigEndian16(b, block::GAIN1, gains.gain1);
    putBigEndian16(b, block::GAIN2_AGAIN, gains.gain2);
    putBigEndian16(b, block::ROW_START, t.rowStart);
    putBigEndian16(b, block::COL_START, t.colStart);
    putBigEndian16(b, block::ROW_SIZE, t.rowSize);
    putBigEndian16(b, block::COL_SIZE, t.colSize);
    putBigEndian16(b, block::H_BLANK, applied.hBlank);
    putBigEndian16(b, block::V_BLANK, applied.vBlank);
    putBigEndian16(b, block::REG22, t.reg22);
    putBigEndian16(b, block::REG23, t.reg22);
    // The shutter travels as a 32-bit big-endian value of a 16-bit count.
    putBigEndian16(b, block::SHUTTER, 0);
    putBigEndian16(b, block::SHUTTER + 2, t.shutter);
    b[30] = 0;
    b[31] = 3;
    b[32] = 0x5F;
    b[33] = 0;
    b[34] = 0;
    putLittleEndian24(b, block::PRE, pre);
    putLittleEndian24(b, block::FRAME_BYTES, frameBytes);
    putLittleEndian24(b, block::POST, post);
    putLittleEndian24(b, block::RESET, t.reset);
    return p;
}

} // namespace korvelux
