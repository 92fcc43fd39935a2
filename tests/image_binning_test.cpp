// image_binning_test.cpp: half-size binning in place, against hand-worked frames.
#include "korvelux/korvelux.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

namespace korvelux {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Marks the samples binning must not read: odd rows and odd columns.
constexpr std::uint8_t UNREAD = 0xEE;

// The exact buffer the documented size asks for: 2h + 1 source rows of 2w
// samples, less the last byte. Sample (row, column) is value(row, column) at
// even rows and columns and UNREAD elsewhere.
template <typename Value> Bytes sourceFrame(int w, int h, Value value) {
    Bytes buf(static_cast<std::size_t>(4 * w * h + 2 * w - 1));
    for (std::size_t at = 0; at < buf.size(); ++at) {
        const int row = static_cast<int>(at) / (2 * w), column = static_cast<int>(at) % (2 * w);
        buf[at] = (row % 2 == 0 && column % 2 == 0) ? value(row, column) : UNREAD;
    }
    return buf;
}

TEST(Binning, EachOutputIsTwiceTheSumOfTwoSamplesTwoRowsApartSaturated) {
    const struct {
        std::uint8_t a, b, out;
    } cases[] = {{10, 20, 60},  {64, 64, 255}, {63, 64, 254}, {0, 0, 0},
                 {127, 0, 254}, {128, 0, 255}, {0, 128, 255}, {255, 255, 255}};
    for (const auto &c : cases) {
        // w = h = 1: five bytes, a at row 0 and b at row 2 (offset 4).
        Bytes buf = {c.a, UNREAD, UNREAD, UNREAD, c.b};
        BinImage(buf.data(), 1, 1);
        EXPECT_EQ(buf[0], c.out) << int{c.a} << " and " << int{c.b};
        EXPECT_EQ(buf[4], c.b);
    }
}

TEST(Binning, ReadsOnlyEvenColumnsOfEvenRowsAndRewritesTheStartInPlace) {
    // 4 x 5 source (less one byte) to 2 x 2:
    //   row 0:  1 . 3 .     row 2: 21 . 23 .     row 4: 41 . 43
    Bytes buf = sourceFrame(2, 2, [](int row, int column) { return static_cast<std::uint8_t>(10 * row + column + 1); });
    Bytes expected = buf;
    expected[0] = 2 * (1 + 21);  // 44
    expected[1] = 2 * (3 + 23);  // 52
    expected[2] = 2 * (21 + 41); // 124
    expected[3] = 2 * (23 + 43); // 132
    BinImage(buf.data(), 2, 2);
    EXPECT_EQ(buf, expected);
}

TEST(Binning, WideRowsBinLikeNarrowOnes) {
    // w = 37 covers whole blocks of outputs and a remainder. At column 2j,
    // row 0 holds j, row 2 holds 40 - j, row 4 holds j + 3 and row 6 holds 50,
    // so a sample taken from a wrong column shows in the sums.
    const int w = 37, h = 3;
    Bytes buf = sourceFrame(w, h, [](int row, int column) {
        const int j = column / 2;
        return static_cast<std::uint8_t>(row == 0 ? j : row == 2 ? 40 - j : row == 4 ? j + 3 : 50);
    });
    BinImage(buf.data(), w, h);
    for (int j = 0; j < w; ++j) {
        EXPECT_EQ(buf[j], 80) << j;                  // 2 (j + 40 - j)
        EXPECT_EQ(buf[w + j], 86) << j;              // 2 (40 - j + j + 3)
        EXPECT_EQ(buf[2 * w + j], 2 * j + 106) << j; // 2 (j + 3 + 50)
    }
}

TEST(Binning, WidthOrHeightOfZeroOrLessLeavesTheBufferUnchanged) {
    const struct {
        int width, height;
    } cases[] = {{0, 1}, {1, 0}, {-1, 1}, {1, -1}, {0, 0}, {INT_MIN, 2}, {2, INT_MIN}};
    for (const auto &c : cases) {
        Bytes buf(64);
        for (std::size_t i = 0; i < buf.size(); ++i)
            buf[i] = static_cast<std::uint8_t>(i + 1);
        const Bytes before = buf;
        BinImage(buf.data(), c.width, c.height);
        EXPECT_EQ(buf, before) << c.width << " x " << c.height;
    }
}

} // namespace
} // namespace korvelux
