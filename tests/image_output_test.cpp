// image_output_test.cpp: GETBUFFER's formats, the lazy 16-bit copy, the buffer pointers and bufferCopy.
#include "camera/camera_state.h"
#include "fixtures/driver_state_reset.h"
#include "image/frame_buffers.h"
#include "korvelux/korvelux.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace korvelux {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t CANARY = 0xA5;
constexpr std::size_t CANARY_BYTES = 16;

class FrameOutputTest : public ::testing::Test {
  protected:
    void SetUp() override { resetDriverState(); }

    // Leaves a compact frame in rawBuffer, as an exposure does: geometry set,
    // samples in place, the 16-bit copy stale.
    static void takeFrame(std::uint32_t width, std::uint32_t height, const Bytes &samples) {
        cameraState().geometry.imageWidth = width;
        cameraState().geometry.imageHeight = height;
        std::copy(samples.begin(), samples.end(), rawBuffer());
        frameBufferState().wideValid = false;
    }

    // GETBUFFER in the given mode into a buffer guarded by canaries; returns
    // the bytes before the first canary byte position given by expectedBytes,
    // after checking that nothing beyond them was written.
    static Bytes getBuffer(unsigned mode, unsigned count, std::size_t expectedBytes) {
        SETBUFFERMODE(mode);
        Bytes out(expectedBytes + CANARY_BYTES, CANARY);
        GETBUFFER(out.data(), count);
        for (std::size_t i = expectedBytes; i < out.size(); ++i)
            EXPECT_EQ(out[i], CANARY) << "mode " << mode << " wrote past its output at byte " << i;
        return Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(expectedBytes));
    }
};

TEST_F(FrameOutputTest, BufferModeAboveFiveBecomesSix) {
    const struct {
        unsigned asked, stored;
    } cases[] = {{0, 0}, {1, 1}, {4, 4}, {5, 5}, {6, 6}, {7, 6}, {0x80000000u, 6}, {0xFFFFFFFFu, 6}};
    for (const auto &c : cases) {
        SETBUFFERMODE(c.asked);
        EXPECT_EQ(frameBufferState().bufferMode.load(), c.stored) << c.asked;
    }
}

TEST_F(FrameOutputTest, ModeZeroCopiesBytesOfTheSixteenBitFrame) {
    takeFrame(3, 2, {0, 1, 127, 128, 254, 255});
    // n = 2 w h: the whole frame, each sample as its 16-bit form, low byte first.
    EXPECT_EQ(getBuffer(0, 12, 12), (Bytes{0, 0, 0, 1, 0, 127, 0, 128, 0, 254, 0, 255}));
    // n counts bytes, so an odd n stops in the middle of a sample.
    EXPECT_EQ(getBuffer(0, 5, 5), (Bytes{0, 0, 0, 1, 0}));
}

TEST_F(FrameOutputTest, ModeOneCopiesBytesOfTheEightBitFrame) {
    takeFrame(3, 2, {9, 8, 7, 6, 5, 4});
    EXPECT_EQ(getBuffer(1, 6, 6), (Bytes{9, 8, 7, 6, 5, 4}));
    EXPECT_EQ(getBuffer(1, 4, 4), (Bytes{9, 8, 7, 6}));
}

TEST_F(FrameOutputTest, ModeTwoWritesEachSampleThreeTimes) {
    takeFrame(3, 1, {7, 200, 0});
    EXPECT_EQ(getBuffer(2, 2, 6), (Bytes{7, 7, 7, 200, 200, 200}));
}

TEST_F(FrameOutputTest, ModeThreeWritesEachSixteenBitSampleThreeTimes) {
    takeFrame(2, 1, {1, 255});
    // n = w h samples: 6 n bytes.
    EXPECT_EQ(getBuffer(3, 2, 12), (Bytes{0, 1, 0, 1, 0, 1, 0, 255, 0, 255, 0, 255}));
}

TEST_F(FrameOutputTest, ModeFourIgnoresCountAndWritesOneRowFewerInColour) {
    // The 4 x 3 frame of the colour tests, and the sample after it.
    takeFrame(4, 3, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130});
    const Bytes colour = {50, 35, 22,  70, 45, 22,  70, 55, 45,  90, 65,  45,
                          50, 75, 112, 70, 85, 112, 70, 95, 135, 90, 105, 135};
    EXPECT_EQ(getBuffer(4, 1, 24), colour);
    EXPECT_EQ(getBuffer(4, 1000, 24), colour);
}

TEST_F(FrameOutputTest, ModeFourBeforeAnyProgrammingWritesNothing) {
    // Geometry 0 x 0, as at load.
    EXPECT_EQ(getBuffer(4, 100, 0), Bytes{});
}

TEST_F(FrameOutputTest, ModeFiveWritesSamplesOffsetByMinus32768HighByteFirst) {
    takeFrame(5, 1, {255, 0, 128, 1, 127});
    // 0xFF00 -> 0x7F00, 0x0000 -> 0x8000, 0x8000 -> 0x0000, 0x0100 -> 0x8100, 0x7F00 -> 0xFF00.
    EXPECT_EQ(getBuffer(5, 5, 10), (Bytes{0x7F, 0x00, 0x80, 0x00, 0x00, 0x00, 0x81, 0x00, 0xFF, 0x00}));
}

TEST_F(FrameOutputTest, ModeFiveKeepsTheLowByteOfSixteenBitSamples) {
    takeFrame(4, 1, {0, 0, 0, 0});
    std::uint16_t *wide = getbufptr16();
    // 0x1234 - 32768 = -28108, whose low 16 bits are 0x9234; 0xFFFF -> 0x7FFF; 0x8001 -> 0x0001; 0x7FFF -> 0xFFFF.
    wide[0] = 0x1234;
    wide[1] = 0xFFFF;
    wide[2] = 0x8001;
    wide[3] = 0x7FFF;
    EXPECT_EQ(getBuffer(5, 4, 8), (Bytes{0x92, 0x34, 0x7F, 0xFF, 0x00, 0x01, 0xFF, 0xFF}));
}

TEST_F(FrameOutputTest, ModeSixAndAboveWriteThirtyTwoBitLittleEndianWords) {
    takeFrame(3, 1, {0, 1, 255});
    const Bytes words = {0, 0, 0, 0, 1, 0, 0, 0, 255, 0, 0, 0};
    EXPECT_EQ(getBuffer(6, 3, 12), words);
    EXPECT_EQ(getBuffer(7, 3, 12), words);
    EXPECT_EQ(getBuffer(0xFFFFFFFFu, 3, 12), words);
}

TEST_F(FrameOutputTest, LongFramesKeepTheFormatOfEverySample) {
    // 77 samples valued 0 to 76: long enough for the routines' blocks and a remainder.
    const std::size_t samples = 77;
    Bytes frame(samples);
    for (std::size_t i = 0; i < samples; ++i)
        frame[i] = static_cast<std::uint8_t>(i);
    takeFrame(7, 11, frame);
    const struct {
        unsigned mode;
        std::size_t count;
        Bytes perSample; // bytes of the sample v, with 0xF0 standing for v and 0xF1 for v ^ 0x80
    } cases[] = {
        {0, 2 * samples, {0x00, 0xF0}},   {1, samples, {0xF0}},
        {2, samples, {0xF0, 0xF0, 0xF0}}, {3, samples, {0x00, 0xF0, 0x00, 0xF0, 0x00, 0xF0}},
        {5, samples, {0xF1, 0x00}},       {6, samples, {0xF0, 0x00, 0x00, 0x00}},
    };
    for (const auto &c : cases) {
        Bytes expected;
        for (std::size_t v = 0; v < samples; ++v)
            for (std::uint8_t b : c.perSample)
                expected.push_back(b == 0xF0   ? static_cast<std::uint8_t>(v)
                                   : b == 0xF1 ? static_cast<std::uint8_t>(v ^ 0x80)
                                               : b);
        EXPECT_EQ(getBuffer(c.mode, static_cast<unsigned>(c.count), expected.size()), expected) << "mode " << c.mode;
    }
}

TEST_F(FrameOutputTest, WidePointerConvertsOncePerFrame) {
    takeFrame(2, 1, {3, 4});
    std::uint16_t *wide = getbufptr16();
    EXPECT_EQ(wide, wideBuffer());
    EXPECT_EQ(wide[0], 0x0300);
    EXPECT_EQ(wide[1], 0x0400);
    EXPECT_TRUE(frameBufferState().wideValid.load());

    // A second call does not convert again: what the caller wrote stays, and
    // later changes to the 8-bit frame are not seen by the 16-bit modes.
    wide[0] = 0xBEEF;
    rawBuffer()[1] = 99;
    EXPECT_EQ(getbufptr16()[0], 0xBEEF);
    EXPECT_EQ(getBuffer(0, 4, 4), (Bytes{0xEF, 0xBE, 0x00, 0x04}));
    EXPECT_EQ(getBuffer(3, 1, 6), (Bytes{0xEF, 0xBE, 0xEF, 0xBE, 0xEF, 0xBE}));
    EXPECT_EQ(getBuffer(5, 2, 4), (Bytes{0x3E, 0xEF, 0x84, 0x00}));

    // The next frame clears wideValid, and the conversion runs again.
    frameBufferState().wideValid = false;
    EXPECT_EQ(getbufptr16()[0], 0x0300);
    EXPECT_EQ(getbufptr16()[1], 99 << 8);
}

TEST_F(FrameOutputTest, ConversionOfAnEmptyFrameCopiesNothingAndStillCounts) {
    takeFrame(0, 0, {});
    wideBuffer()[0] = 0x1234;
    getbufptr16();
    EXPECT_EQ(wideBuffer()[0], 0x1234);
    EXPECT_TRUE(frameBufferState().wideValid.load());
}

TEST_F(FrameOutputTest, ConversionCoversExactlyTheFrame) {
    takeFrame(3, 2, {1, 2, 3, 4, 5, 6});
    wideBuffer()[6] = 0x5A5A;
    const std::uint16_t *wide = getbufptr16();
    EXPECT_EQ(std::vector<std::uint16_t>(wide, wide + 7),
              (std::vector<std::uint16_t>{0x0100, 0x0200, 0x0300, 0x0400, 0x0500, 0x0600, 0x5A5A}));
}

TEST_F(FrameOutputTest, ConversionOfALongFrameWidensEverySample) {
    Bytes frame(77);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<std::uint8_t>(255 - i);
    takeFrame(11, 7, frame);
    wideBuffer()[77] = 0x5A5A;
    const std::uint16_t *wide = getbufptr16();
    for (std::size_t i = 0; i < 77; ++i)
        EXPECT_EQ(wide[i], (255 - i) * 256) << i;
    EXPECT_EQ(wide[77], 0x5A5A);
}

TEST_F(FrameOutputTest, EightBitPointerIsTheRawBuffer) { EXPECT_EQ(getbufptr(), rawBuffer()); }

TEST(BufferCopy, CopiesFromTheFirstArgumentIntoTheSecond) {
    const Bytes a = {1, 2, 3, 4, 5, 6};
    Bytes b(8, 0);
    bufferCopy(a.data(), b.data(), 6);
    EXPECT_EQ(b, (Bytes{1, 2, 3, 4, 5, 6, 0, 0}));
    EXPECT_EQ(a, (Bytes{1, 2, 3, 4, 5, 6}));
}

TEST(BufferCopy, OverlappingRangesGetTheBytesTheSourceHeldBefore) {
    const struct {
        std::size_t from, to;
        Bytes after;
    } cases[] = {
        {0, 2, {0, 1, 0, 1, 2, 3, 4, 5, 8, 9}}, // destination after the source
        {2, 0, {2, 3, 4, 5, 6, 7, 6, 7, 8, 9}}, // destination before the source
        {3, 3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}, // the same range
    };
    for (const auto &c : cases) {
        Bytes buf = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        bufferCopy(buf.data() + c.from, buf.data() + c.to, 6);
        EXPECT_EQ(buf, c.after) << c.from << " -> " << c.to;
    }
}

TEST(BufferCopy, ZeroBytesCopiesNothingWhateverThePointers) {
    const Bytes a = {1};
    Bytes b = {2};
    bufferCopy(a.data(), b.data(), 0);
    EXPECT_EQ(b, Bytes{2});
    bufferCopy(nullptr, nullptr, 0);
}

TEST_F(FrameOutputTest, ByteModesWithACountOfZeroCopyNothingWhateverThePointer) {
    takeFrame(2, 1, {1, 2});
    for (unsigned mode : {0u, 1u}) {
        SETBUFFERMODE(mode);
        GETBUFFER(nullptr, 0);
    }
}

} // namespace
} // namespace korvelux
