// exposure_line_stripping_test.cpp: cutting streamed lines down to the image, and the reads a frame needs.
#include "exposure/frame_reads.h"
#include "exposure/line_stripping.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvelux {
namespace {

// Three lines of five bytes: three image bytes, then two of blanking (9x).
std::vector<std::uint8_t> streamedLines() { return {0, 1, 2, 90, 91, 3, 4, 5, 92, 93, 6, 7, 8, 94, 95}; }

TEST(LineStripping, CompactsTheImageInPlace) {
    std::vector<std::uint8_t> buffer = streamedLines();
    stripLines(buffer.data(), buffer.data(), 3, 3, 5);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 9),
              (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(LineStripping, CopiesExactlyTheImageIntoAnotherBuffer) {
    const std::vector<std::uint8_t> source = streamedLines();
    std::vector<std::uint8_t> destination(12, 0xEE);
    stripLines(source.data(), destination.data(), 3, 3, 5);
    EXPECT_EQ(destination, (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 0xEE, 0xEE, 0xEE}));
}

TEST(LineStripping, NoRowsOrNoColumnsWriteNothing) {
    const std::vector<std::uint8_t> source = streamedLines();
    std::vector<std::uint8_t> destination(4, 0xEE);
    stripLines(source.data(), destination.data(), 0, 3, 5);
    stripLines(source.data(), destination.data(), 3, 0, 5);
    EXPECT_EQ(destination, std::vector<std::uint8_t>(4, 0xEE));
}

TEST(ReadPlan, OneReadPerWholeOrPartChunk) {
    struct Case {
        std::uint32_t frameBytes;
        unsigned slots;
    };
    const Case cases[] = {
        {0, 0},
        {1, 1},
        {0x50000, 1},
        {0x50001, 2},
        {2561 * 1536 + 1, 13}, // the full sensor at binning 1
        {19 * 0x50000, 19},
        {19 * 0x50000 + 1, 20},
        {0xFFFFFFFFu, 13108},
    };
    for (const Case &c : cases)
        EXPECT_EQ(slotsForFrame(c.frameBytes), c.slots) << c.frameBytes;
}

} // namespace
} // namespace korvelux
