// register_block_test.cpp: the block and geometry against hand-worked values.
#include "camera/register_block.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace korvelux {
namespace {

using Block = std::array<std::uint8_t, 64>;

// Checks computeProgramming() against numbers worked out by hand, without a camera or simulator.
// Most tests start from fullSensor(), the whole 2048 x 1536 window with fixed blanking, change a
// field or two and look at the block, the geometry or the time-outs that result. Two tests compare
// whole blocks; the others read single fields at their byte offsets through be16() and le24(),
// since the block mixes both byte orders. Sizes are stored in the block as one less than the
// count, which explains many of the expected values.
CaptureSettings fullSensor(std::uint32_t binning, std::uint32_t exposureMs) {
    return {exposureMs, binning, 0, 0, 2048, 1536, 142, 25, 0};
}

std::uint32_t be16(const Block &b, std::size_t at) { return wire::loadBigEndian16(b.data() + at); }
std::uint32_t le24(const Block &b, std::size_t at) { return wire::loadLittleEndian24(b.data() + at); }

TEST(RegisterBlock, WorkedExampleAtBinning1) {
    // 48 bytes are listed, and the remaining 16 of the array are zero by initialization. Bytes 16
    // and 17, for example, are 0x07FF = 2047 for 2048 columns.
    const Block expected{0x00, 0x00, 0x00, 0x08, 0x00, 0x08, 0x00, 0x08, 0x00, 0x08, 0x00, 0x14,
                         0x00, 0x20, 0x05, 0xFF, 0x07, 0xFF, 0x00, 0x8E, 0x00, 0x19, 0x00, 0x00,
                         0x00, 0x00, 0x00, 0x00, 0x03, 0xA9, 0x00, 0x03, 0x5F, 0x00, 0x00, 0x19,
                         0xFA, 0x00, 0x01, 0x06, 0x3C, 0x00, 0x0A, 0x00, 0xF3, 0xC0, 0x9E, 0x00};
    const Programming p = computeProgramming(fullSensor(1, 100), {8, 8, 8});
    EXPECT_EQ(p.block, expected);
    EXPECT_EQ(p.geometry.imageWidth, 2048u);
    EXPECT_EQ(p.geometry.imageHeight, 1536u);
    EXPECT_EQ(p.geometry.lineLength, 2047u + 514u);
    // 2561 x 1536 is a multiple of 512, so one byte more is streamed and read.
    EXPECT_EQ(p.geometry.frameBytes, 2561u * 1536u + 1u);
    // A frame lasts 166 ms here, longer than the 100 ms exposure, so the shutter lines cover it
    // and nothing is left for the timer.
    EXPECT_EQ(p.exposureRemainderMs, 0u);
    EXPECT_EQ(p.pipeTimeoutMs, 2000u);
}

TEST(RegisterBlock, WorkedExampleAtBinning2) {
    const Block expected{0x27, 0x00, 0x00, 0x08, 0x00, 0x08, 0x00, 0x08, 0x00, 0x08, 0x00, 0x14,
                         0x00, 0x20, 0x05, 0xFF, 0x07, 0xFF, 0x00, 0x8E, 0x00, 0x19, 0x00, 0x11,
                         0x00, 0x11, 0x00, 0x00, 0x03, 0x1A, 0x00, 0x03, 0x5F, 0x00, 0x00, 0x21,
                         0xB6, 0x00, 0x00, 0xDB, 0x15, 0x92, 0x0E, 0x00, 0xEB, 0xF0, 0x4C, 0x00};
    const Programming p = computeProgramming(fullSensor(2, 100), {8, 8, 8});
    EXPECT_EQ(p.block, expected);
    EXPECT_EQ(p.geometry.imageWidth, 1024u);
    EXPECT_EQ(p.geometry.imageHeight, 768u);
    EXPECT_EQ(p.geometry.lineLength, 1024u + 841u);
    // 1865 x 768 = 1432320 is not a multiple of 512, so no byte is added.
    EXPECT_EQ(p.geometry.frameBytes, 1865u * 768u);
    // The frame takes 61 whole ms, which leaves 39 of the 100. This is also the 0x27 in the first
    // byte of the block.
    EXPECT_EQ(p.exposureRemainderMs, 39u);
    EXPECT_EQ(p.pipeTimeoutMs, 2039u);
}

TEST(RegisterBlock, GainsGoOutAsGain2Gain3Gain1Gain2BigEndian) {
    // All six bytes differ, so a swapped gain or a swapped byte order would show.
    const Block b = computeProgramming(fullSensor(1, 100), {0x0102, 0x0304, 0x0506}).block;
    EXPECT_EQ(be16(b, 2), 0x0304u);
    EXPECT_EQ(be16(b, 4), 0x0506u);
    EXPECT_EQ(be16(b, 6), 0x0102u);
    EXPECT_EQ(be16(b, 8), 0x0304u);
}

TEST(RegisterBlock, ZeroExposureGivesOneShutterLineAndTheBareTimeout) {
    const Programming p = computeProgramming(fullSensor(1, 0), {});
    // The shutter never goes below one line, even for an exposure of 0.
    EXPECT_EQ(be16(p.block, 28), 1u);
    EXPECT_EQ(be16(p.block, 0), 0u);
    EXPECT_EQ(p.pipeTimeoutMs, 2000u);
}

TEST(RegisterBlock, DefaultExposureCarriesOnlyTheLow16BitsOfTheExcess) {
    // Full sensor at binning 1: a frame of 4,000,282 clocks, 166 ms.
    const Programming p = computeProgramming(fullSensor(1, 99999), {});
    const std::uint32_t excess = 99999 - 166;
    EXPECT_EQ(p.exposureRemainderMs, excess);
    // The excess is 99833, which does not fit in 16 bits: the block carries 99833 - 65536 = 34297,
    // low byte first, while the remainder and the time-out keep the full value.
    EXPECT_EQ(p.block[0] | (p.block[1] << 8), excess & 0xFFFF);
    EXPECT_EQ(p.pipeTimeoutMs, excess + 2000);
    EXPECT_EQ(be16(p.block, 28), 1562u - 1u); // the shutter spans the whole frame
}

TEST(RegisterBlock, OddWidthAtBinning1IsSentOneColumnWider) {
    CaptureSettings s = fullSensor(1, 10);
    s.width = 101;
    s.height = 51;
    const Programming p = computeProgramming(s, {});
    EXPECT_EQ(be16(p.block, 16), 101u); // colSize: 102 columns, always odd
    // The height is rounded up as well: 51 stands for 52 rows, while the geometry keeps the
    // requested 51.
    EXPECT_EQ(be16(p.block, 14), 51u);
    EXPECT_EQ(p.geometry.imageWidth, 101u);
    EXPECT_EQ(p.geometry.imageHeight, 51u);
    EXPECT_EQ(p.geometry.lineLength, 101u + 142u + 3u + 369u);
}

TEST(RegisterBlock, NarrowWindowsAtBinning2AreRead948ColumnsWide) {
    for (std::uint32_t width : {1u, 2u, 100u, 945u, 948u}) {
        CaptureSettings s = fullSensor(2, 10);
        s.width = width;
        const Programming p = computeProgramming(s, {});
        // 947 stands for 948 columns, whatever smaller width was asked for.
        EXPECT_EQ(be16(p.block, 16), 947u) << width;
        // The image width still follows the request, halved and rounded down: 945 gives 472 and 1
        // gives 0.
        EXPECT_EQ(p.geometry.imageWidth, width / 2) << width;
        EXPECT_EQ(p.geometry.lineLength, 474u + 142u + 4u + 695u) << width;
    }
    CaptureSettings s = fullSensor(2, 10);
    s.width = 949;
    // Above the minimum, the width is rounded up to a multiple of 4: 949 becomes 952, stored as
    // 951.
    EXPECT_EQ(be16(computeProgramming(s, {}).block, 16), 951u);
}

TEST(RegisterBlock, WindowStartsAreAlignedAndOffset) {
    CaptureSettings s = fullSensor(1, 10);
    s.startX = 7;
    s.startY = 5;
    s.width = 100;
    s.height = 100;
    Block b = computeProgramming(s, {}).block;
    // The start column 7 is rounded down to 6 at binning 1 and to 4 at binning 2, then 32 is
    // added. The start row keeps its odd value in both cases and gets 20.
    EXPECT_EQ(be16(b, 12), 6u + 32u);
    EXPECT_EQ(be16(b, 10), 5u + 20u);
    s.binning = 2;
    b = computeProgramming(s, {}).block;
    EXPECT_EQ(be16(b, 12), 4u + 32u);
    EXPECT_EQ(be16(b, 10), 5u + 20u);
}

TEST(RegisterBlock, EmptyWindowBeforeAnyFrameIsSet) {
    CaptureSettings s{99999, 1, 0, 0, 0, 0, 142, 25, 0};
    const Programming p = computeProgramming(s, {});
    // A size of 0 stored as one less wraps round to 0xFFFF in 16 bits.
    EXPECT_EQ(be16(p.block, 16), 0xFFFFu);
    EXPECT_EQ(be16(p.block, 14), 0xFFFFu);
    EXPECT_EQ(p.geometry.imageWidth, 0u);
    EXPECT_EQ(p.geometry.imageHeight, 0u);
    EXPECT_EQ(p.geometry.frameBytes, 1u); // 0 is a multiple of 512
}

TEST(RegisterBlock, BinningZeroIsProgrammedAsBinning1) {
    CaptureSettings zero = fullSensor(0, 100);
    EXPECT_EQ(computeProgramming(zero, {8, 8, 8}).block, computeProgramming(fullSensor(1, 100), {8, 8, 8}).block);
}

TEST(RegisterBlock, StreamNeverEndsOnAPacketBoundary) {
    for (std::uint32_t binning : {1u, 2u})
        for (std::uint32_t height = 2; height <= 1536; height += 37)
            for (std::uint32_t width : {2u, 64u, 511u, 512u, 1000u, 2048u}) {
                CaptureSettings s = fullSensor(binning, 50);
                s.width = width;
                s.height = height;
                const Programming p = computeProgramming(s, {});
                // A USB bulk transfer is ended by a packet that is not full. A stream of exact
                // 512-byte packets would have none, so one byte is added.
                EXPECT_NE(p.geometry.frameBytes % 512, 0u);
                const std::uint32_t raw = p.geometry.lineLength * p.geometry.imageHeight;
                EXPECT_EQ(p.geometry.frameBytes, raw % 512 == 0 ? raw + 1 : raw);
                // The block holds the stream length in three bytes from 38 on, low byte first. In
                // the binning 1 example, 01 06 3C is 0x3C0601 = 3933697.
                EXPECT_EQ(le24(p.block, 38), p.geometry.frameBytes & 0xFFFFFF);
            }
}

} // namespace
} // namespace korvelux
