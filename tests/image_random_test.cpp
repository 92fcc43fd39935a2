// image_random_test.cpp: the fast colour and binning routines against plain per-pixel readings of their rules.
#include "image/binning.h"
#include "image/colour_reconstruction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace korvelux {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One pixel at a time, straight from the rule table: rows i and i + 1, A the
// even-indexed one; the pattern chosen by the parity of k = w - 1 - x.
template <typename Sample> Bytes referenceColour(const std::vector<Sample> &src, std::size_t w, std::size_t h) {
    Bytes out;
    // One input row gives no output, as each output row needs two neighbours; zero rows or columns
    // give none either.
    if (w == 0 || h < 2) return out;
    // h input rows give h - 1 output rows. Writing the test as i + 1 < h keeps the unsigned
    // arithmetic from wrapping.
    for (std::size_t i = 0; i + 1 < h; ++i) {
        // Neighbouring output rows share an input row, so its role must not change between them:
        // for i = 0 A is row 0 and B row 1, for i = 1 A is row 2 and B is still row 1.
        const std::size_t aRow = (i % 2 == 0) ? i : i + 1;
        const std::size_t bRow = (i % 2 == 0) ? i + 1 : i;
        const auto A = [&](std::size_t x) { return std::uint32_t{src[aRow * w + x]}; };
        const auto B = [&](std::size_t x) { return std::uint32_t{src[bRow * w + x]}; };
        for (std::size_t x = 0; x < w; ++x) {
            const std::size_t k = w - 1 - x;
            std::uint32_t blue, green, red;
            // The last pixel of a row has k = 0 and takes the other branch, which reads x + 1 = w,
            // one cell past the row. That is the first cell of the following row or, on the last
            // row, src[w * h].
            if (k % 2 == 1) {
                blue = B(x);
                green = A(x) + B(x + 1);
                red = A(x + 1);
            } else {
                blue = B(x + 1);
                green = B(x) + A(x + 1);
                red = A(x);
            }
            // Red is raised by an eighth before clamping: 227 becomes 227 + 28 = 255, and 228
            // becomes 256 and saturates.
            red = red + (red >> 3);
            out.push_back(static_cast<std::uint8_t>(std::min<std::uint32_t>(blue, 255)));
            // Green is halved from the full 32-bit sum, so no carry is lost, and clamped last.
            out.push_back(static_cast<std::uint8_t>(std::min<std::uint32_t>(green >> 1, 255)));
            out.push_back(static_cast<std::uint8_t>(std::min<std::uint32_t>(red, 255)));
        }
    }
    return out;
}

template <typename Sample> void compareOnRandomFrames(std::uint32_t seed, std::uint32_t sampleLimit) {
    std::mt19937 random(seed);
    for (int round = 0; round < 400; ++round) {
        const std::size_t w = std::uniform_int_distribution<std::size_t>(1, 70)(random);
        // Heights 0 and 1 are drawn on purpose: they must write nothing.
        const std::size_t h = std::uniform_int_distribution<std::size_t>(0, 9)(random);
        std::uniform_int_distribution<std::uint32_t> sample(0, sampleLimit);
        // The extra element is the cell that the last pixel of the last row reads past the frame.
        std::vector<Sample> src(w * h + 1);
        for (Sample &s : src)
            s = static_cast<Sample>(sample(random));
        const Bytes expected = referenceColour(src, w, h);
        // Eight marker bytes follow the expected output, so a routine that writes past its end
        // changes them.
        Bytes out(expected.size() + 8, 0xA5);
        reconstructColour(src.data(), out.data(), static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
        ASSERT_EQ(Bytes(out.begin(), out.end() - 8), expected) << w << " x " << h << ", round " << round;
        ASSERT_EQ(Bytes(out.end() - 8, out.end()), Bytes(8, 0xA5)) << w << " x " << h;
    }
}

TEST(ColourReconstructionRandom, EightBitFramesMatchTheRuleTable) { compareOnRandomFrames<std::uint8_t>(1, 255); }

// With samples up to 600 both sides of each limit turn up often: blue clamps above 255, red from
// 228 and green from a sum of 512.
TEST(ColourReconstructionRandom, SixteenBitFramesNearTheSaturationPointsMatchTheRuleTable) {
    compareOnRandomFrames<std::uint16_t>(2, 600);
}

TEST(ColourReconstructionRandom, SixteenBitFramesOfAnyValueMatchTheRuleTable) {
    compareOnRandomFrames<std::uint16_t>(3, 65535);
}

TEST(BinningRandom, InPlaceBinningMatchesTheRuleReadFromACopy) {
    std::mt19937 random(4);
    for (int round = 0; round < 300; ++round) {
        const std::size_t w = std::uniform_int_distribution<std::size_t>(1, 70)(random);
        const std::size_t h = std::uniform_int_distribution<std::size_t>(1, 6)(random);
        // The last byte read is at 4 * w * h + 2 * (w - 1), so this length ends exactly on it.
        Bytes buf(4 * w * h + 2 * w - 1);
        // Values up to 140 put the doubled sum between 0 and 560, so clamped and unclamped results
        // both occur.
        for (std::uint8_t &b : buf)
            b = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 140)(random));
        const Bytes original = buf;
        // Starting from the input makes the final comparison also demand that bytes beyond the
        // first w * h stay as they were.
        Bytes expected = buf;
        for (std::size_t i = 0; i < h; ++i)
            for (std::size_t j = 0; j < w; ++j)
                expected[w * i + j] = static_cast<std::uint8_t>(
                    std::min(2 * original[4 * w * i + 2 * j] + 2 * original[4 * w * (i + 1) + 2 * j], 255));
        binHalf(buf.data(), static_cast<std::int32_t>(w), static_cast<std::int32_t>(h));
        ASSERT_EQ(buf, expected) << w << " x " << h << ", round " << round;
    }
}

} // namespace
} // namespace korvelux
