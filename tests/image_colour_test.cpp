// image_colour_test.cpp: colour reconstruction of small mosaic frames against hand-worked pixels.
#include "image/colour_reconstruction.h"
#include "image/frame_buffers.h"
#include "korvelux/korvelux.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace korvelux {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t CANARY = 0xA5;
constexpr std::size_t CANARY_BYTES = 16;

// Room for the documented output and a guard of canary bytes after it.
Bytes guardedOutput(std::size_t bytes) { return Bytes(bytes + CANARY_BYTES, CANARY); }

// The output without its guard, after checking the guard was not touched.
Bytes withoutGuard(const Bytes &out) {
    for (std::size_t i = out.size() - CANARY_BYTES; i < out.size(); ++i)
        EXPECT_EQ(out[i], CANARY) << "written past the output at byte " << i;
    return Bytes(out.begin(), out.end() - CANARY_BYTES);
}

// A 4 x 3 frame and the sample that follows it in memory.
const Bytes FRAME_4X3 = {10, 20,  30,  40,  // row 0 (A of output row 0)
                         50, 60,  70,  80,  // row 1 (B of both output rows)
                         90, 100, 110, 120, // row 2 (A of output row 1)
                         130};              // after the frame

// Worked by hand. Row 0 from rows 0 (A) and 1 (B), row 1 from rows 2 (A) and 1 (B).
// Even width: x even takes blue B[x], green (A[x] + B[x+1]) / 2, red A[x+1];
// x odd takes blue B[x+1], green (B[x] + A[x+1]) / 2, red A[x]; red gains 1/8.
const Bytes COLOUR_4X3 = {
    50, 35, 22,  70, 45, 22,  70, 55, 45,  90, 65,  45,  // B[4] and A[4] are row 2[0] and row 1[0]
    50, 75, 112, 70, 85, 112, 70, 95, 135, 90, 105, 135, // A[4] is the sample after the frame
};

TEST(ColourReconstruction, FourByThreeFrameGivesTwoRowsFromRowPairsZeroOneAndTwoOne) {
    Bytes out = guardedOutput(24);
    debayerImage(FRAME_4X3.data(), out.data(), 4, 3);
    EXPECT_EQ(withoutGuard(out), COLOUR_4X3);
}

TEST(ColourReconstruction, DebayerBufferReadsTheDriversRawBuffer) {
    std::copy(FRAME_4X3.begin(), FRAME_4X3.end(), rawBuffer());
    Bytes out = guardedOutput(24);
    debayerBuffer(out.data(), 4, 3);
    EXPECT_EQ(withoutGuard(out), COLOUR_4X3);
}

TEST(ColourReconstruction, FirstPixelOfEvenWidthTakesBlueBelowAndRedToTheRight) {
    // w = 6: blue = src[6], green = (src[0] + src[7]) / 2, red = src[1] * 9 / 8.
    const Bytes frame = {101, 80,  0, 0, 0, 0, //
                         33,  202, 0, 0, 0, 0, //
                         0};
    Bytes out = guardedOutput(18);
    debayerImage(frame.data(), out.data(), 6, 2);
    const Bytes first(out.begin(), out.begin() + 3);
    EXPECT_EQ(first, (Bytes{33, 151, 90}));
    withoutGuard(out);
}

TEST(ColourReconstruction, OddWidthExchangesTheColumnPatterns) {
    // w = 3: column 0 has two pixels after it (k = 2, even), so it takes the
    // pattern an even width gives to odd columns.
    const Bytes frame = {10, 20, 30, //
                         40, 50, 60, //
                         70};
    Bytes out = guardedOutput(9);
    debayerImage(frame.data(), out.data(), 3, 2);
    // x = 0 (k = 2): blue B[1] 50, green (B[0] 40 + A[1] 20) / 2 = 30, red A[0] 10 -> 11
    // x = 1 (k = 1): blue B[1] 50, green (A[1] 20 + B[2] 60) / 2 = 40, red A[2] 30 -> 33
    // x = 2 (k = 0): blue B[3] 70, green (B[2] 60 + A[3] 40) / 2 = 50, red A[2] 30 -> 33
    EXPECT_EQ(withoutGuard(out), (Bytes{50, 30, 11, 50, 40, 33, 70, 50, 33}));
}

TEST(ColourReconstruction, WidthOneTakesTheLastColumnPatternOnEveryRow) {
    const Bytes frame = {10, 20, 30, 40}; // three rows of one sample, then the one after
    Bytes out = guardedOutput(6);
    debayerImage(frame.data(), out.data(), 1, 3);
    // Row 0: A = [10], B = [20]: blue B[1] 30, green (B[0] 20 + A[1] 20) / 2, red A[0] 10 -> 11.
    // Row 1: A = [30], B = [20]: blue B[1] 30, green (B[0] 20 + A[1] 40) / 2, red A[0] 30 -> 33.
    EXPECT_EQ(withoutGuard(out), (Bytes{30, 20, 11, 30, 30, 33}));
}

TEST(ColourReconstruction, RedGainsOneEighthAndSaturates) {
    const struct {
        std::uint8_t red, out;
    } cases[] = {{0, 0}, {7, 7}, {8, 9}, {200, 225}, {226, 254}, {227, 255}, {228, 255}, {240, 255}, {255, 255}};
    for (const auto &c : cases) {
        // 2 x 2: red is A[1] for both pixels of the one output row.
        const Bytes frame = {0, c.red, 0, 0, 0};
        Bytes out = guardedOutput(6);
        debayerImage(frame.data(), out.data(), 2, 2);
        EXPECT_EQ(out[2], c.out) << int{c.red};
        EXPECT_EQ(out[5], c.out) << int{c.red};
    }
}

TEST(ColourReconstruction, GreenIsTheFloorOfTheMeanOfItsTwoSamples) {
    const struct {
        std::uint8_t a, b, out;
    } cases[] = {{0, 1, 0}, {1, 2, 1}, {254, 255, 254}, {255, 255, 255}, {0, 255, 127}};
    for (const auto &c : cases) {
        // 2 x 2, pixel 0: green = A[0] + B[1].
        const Bytes frame = {c.a, 0, 0, c.b, 0};
        Bytes out = guardedOutput(6);
        debayerImage(frame.data(), out.data(), 2, 2);
        EXPECT_EQ(out[1], c.out) << int{c.a} << " + " << int{c.b};
    }
}

TEST(ColourReconstruction, TooSmallFramesWriteNothing) {
    const struct { unsigned width, height; } cases[] = {{4, 0}, {4, 1}, {0, 3}, {0, 0}, {1, 1}};
    const Bytes frame(8, 77);
    const std::vector<std::uint16_t> wideFrame(8, 77);
    for (const auto &c : cases) {
        Bytes out(32, CANARY);
        debayerImage(frame.data(), out.data(), c.width, c.height);
        debayerImageW(wideFrame.data(), out.data(), c.width, c.height);
        debayerBuffer(out.data(), c.width, c.height);
        EXPECT_EQ(out, Bytes(32, CANARY)) << c.width << " x " << c.height;
    }
}

TEST(ColourReconstruction, ReadsOnlyTheOneSampleAfterTheFrameAndWritesOnlyItsOutput) {
    // Exact-size buffers: the address sanitizer catches a read or write beyond them.
    for (unsigned width : {1u, 2u, 3u, 17u, 32u, 33u}) {
        for (unsigned height : {2u, 3u, 4u, 5u}) {
            const Bytes frame(std::size_t{width} * height + 1, 200);
            const std::vector<std::uint16_t> wideFrame(std::size_t{width} * height + 1, 200);
            Bytes out = guardedOutput(3 * std::size_t{width} * (height - 1));
            debayerImage(frame.data(), out.data(), width, height);
            withoutGuard(out);
            out = guardedOutput(3 * std::size_t{width} * (height - 1));
            debayerImageW(wideFrame.data(), out.data(), width, height);
            withoutGuard(out);
        }
    }
}

TEST(ColourReconstruction, WideSamplesShiftedByEightSaturateEveryNonZeroBlueAndRed) {
    // The 4 x 3 frame of bytes 0, 1 and 2, as wideBuffer holds them (high byte).
    const std::vector<std::uint16_t> frame = {0x0000, 0x0100, 0x0000, 0x0000, //
                                              0x0000, 0x0000, 0x0200, 0x0000, //
                                              0x0000, 0x0000, 0x0000, 0x0000, //
                                              0x0000};
    Bytes out = guardedOutput(24);
    debayerImageW(frame.data(), out.data(), 4, 3);
    // Row 0: red A[1] at x = 0, 1; blue B[2] at x = 1, 2. Row 1: blue B[2] at x = 1, 2.
    EXPECT_EQ(withoutGuard(out), (Bytes{0, 0, 255, 255, 0, 255, 255, 0, 0, 0, 0, 0, //
                                        0, 0, 0,   255, 0, 0,   255, 0, 0, 0, 0, 0}));
}

TEST(ColourReconstruction, WideSamplesAreTakenWithoutScaling) {
    const struct {
        std::uint16_t blue, greenA, greenB, red;
        std::uint8_t outBlue, outGreen, outRed;
    } cases[] = {
        {100, 100, 50, 100, 100, 75, 112}, // small 16-bit values read as they are
        {255, 300, 210, 200, 255, 255, 225},
        {256, 300, 300, 227, 255, 255, 255}, // 600 / 2 = 300 saturates; 227 + 28 = 255
        {65535, 65535, 65535, 65535, 255, 255, 255},
        {0, 0, 1, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        // 2 x 2, pixel 0: blue B[0], green A[0] + B[1], red A[1].
        const std::vector<std::uint16_t> frame = {c.greenA, c.red, c.blue, c.greenB, 0};
        Bytes out = guardedOutput(6);
        debayerImageW(frame.data(), out.data(), 2, 2);
        EXPECT_EQ(out[0], c.outBlue) << c.blue;
        EXPECT_EQ(out[1], c.outGreen) << c.greenA << " + " << c.greenB;
        EXPECT_EQ(out[2], c.outRed) << c.red;
    }
}

} // namespace
} // namespace korvelux
