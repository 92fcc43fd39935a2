// mosaic_colour_test.cpp: the client's one-pass colour against hand-worked pixels and, on every instruction set this
// processor runs, against the driver's colour routine over a table of mosaics, in both layouts.
#include "client_fixture.h"
#include "guarded_output.h"
#include "mosaic_colour.h"

#include <gtest/gtest.h>

#if KORVELUX_CLIENT_SIMD
#include <hwy/targets.h>
#endif

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace korvelux::client::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

using korvelux::test::GuardedOutput;

// The colour both layouts give, as red, green, blue per pixel (planes are regrouped).
struct Made {
    Bytes interleaved, fromPlanes;
    std::string guardDamage; // empty when no byte outside the outputs was written
};
Made colourOf(const LinedMosaic &m) {
    const std::size_t pixels = m.width * m.colourRows();
    Made made;
    GuardedOutput rgb(3 * pixels);
    colourInterleaved(m, rgb.data());
    made.interleaved = rgb.payload();
    GuardedOutput red(pixels), green(pixels), blue(pixels);
    colourPlanes(m, red.data(), green.data(), blue.data());
    const Bytes r = red.payload(), g = green.payload(), b = blue.payload();
    made.fromPlanes.resize(3 * pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
        made.fromPlanes[3 * i] = r[i];
        made.fromPlanes[3 * i + 1] = g[i];
        made.fromPlanes[3 * i + 2] = b[i];
    }
    made.guardDamage = rgb.guardDamage() + red.guardDamage() + green.guardDamage() + blue.guardDamage();
    return made;
}

// Mosaic rows of `stride` samples, of which the colour takes the first `width`, held in exactly the bytes the rows
// need (the last row ends at its last colour column), so that a read past them stops the sanitizer builds.
struct Rows {
    Bytes samples;
    LinedMosaic mosaic;
};
Rows rowsOf(const Bytes &rowMajor, std::size_t width, std::size_t stride, std::size_t rows) {
    Rows r;
    r.samples.assign(rowMajor.begin(), rowMajor.begin() + static_cast<std::ptrdiff_t>((rows - 1) * stride + width));
    r.mosaic = {r.samples.data(), stride, width, rows};
    return r;
}

TEST(MosaicColour, HandWorkedPixelsIncludingTheSamplesAfterEachRowAndAfterTheLast) {
    // A 4 x 3 mosaic. Output row 0 pairs rows 0 (a) and 1 (b), row 1 pairs rows 2 (a) and 1 (b). Red is 9/8 of its
    // sample, saturated: 200 gives 225, 240 gives 255. The last column reads the first sample of the next row
    // (the row after a and after b), and 0 after the last row.
    const Bytes samples = {10, 200, 30, 240, /**/ 50, 60, 70, 80, /**/ 90, 100, 110, 120};
    const Bytes expected = {
        225, 35, 50, 225, 45, 70, 255, 55, 70, 255, 65, 90, // blue 90 and green (80 + 50) / 2 from the next rows
        112, 75, 50, 112, 85, 70, 135, 95, 70, 135, 40, 90, // green (80 + 0) / 2: the 0 after the mosaic
    };
    const Rows compact = rowsOf(samples, 4, 4, 3);
    EXPECT_EQ(colourOf(compact.mosaic).interleaved, expected);
    EXPECT_EQ(colourOf(compact.mosaic).fromPlanes, expected);

    // The same rows inside a wider frame: the column beyond the colour is never read, the next row's first is.
    const Bytes wide = {10, 200, 30, 240, 255, /**/ 50, 60, 70, 80, 255, /**/ 90, 100, 110, 120, 255};
    const Rows inFrame = rowsOf(wide, 4, 5, 3);
    EXPECT_EQ(colourOf(inFrame.mosaic).interleaved, expected);
    EXPECT_EQ(colourOf(inFrame.mosaic).fromPlanes, expected);

    // An odd width exchanges the column patterns: column 0 has an even number of pixels after it.
    const Rows odd = rowsOf({1, 2, 3, /**/ 4, 5, 6}, 3, 3, 2);
    EXPECT_EQ(colourOf(odd.mosaic).interleaved, (Bytes{1, 3, 5, 3, 4, 5, 3, 5, 0}));
    // One column: every pixel takes that pattern, red from a, blue from the sample after b.
    const Rows single = rowsOf({8, 16, 24}, 1, 1, 3);
    EXPECT_EQ(colourOf(single.mosaic).interleaved, (Bytes{9, 16, 24, 27, 8, 24}));
}

TEST(MosaicColour, AMosaicOfFewerThanTwoRowsOrNoColumnsWritesNothing) {
    const Bytes samples(8, 100);
    for (const LinedMosaic m : {LinedMosaic{samples.data(), 4, 4, 1}, LinedMosaic{samples.data(), 4, 4, 0},
                                LinedMosaic{samples.data(), 4, 0, 2}}) {
        const Made made = colourOf(m);
        EXPECT_TRUE(made.interleaved.empty());
        EXPECT_EQ(made.guardDamage, "");
    }
}

// The driver's routine over the lined-up rows copied into one compact buffer, followed by the 0 it reads past the
// last, as red, green, blue.
Bytes driverColour(const EntryPoints &driver, const LinedMosaic &m) {
    Bytes compact(m.width * m.rows + 1, 0);
    for (std::size_t y = 0; y < m.rows; ++y)
        std::copy_n(m.row(y), m.width, compact.data() + y * m.width);
    Bytes rgb(3 * m.width * m.colourRows());
    driver.debayerImage(compact.data(), rgb.data(), static_cast<unsigned>(m.width), static_cast<unsigned>(m.rows));
    for (std::size_t i = 0; i < rgb.size(); i += 3)
        std::swap(rgb[i], rgb[i + 2]);
    return rgb;
}

// Widths around every lane count of 8-bit vectors from 16 to 256 bytes (SVE's longest), the scalar rows below a
// vector and a last pair, odd and even; then random ones up to a few of the widest x86 vectors.
std::vector<std::size_t> interestingWidths(std::mt19937 &random) {
    std::vector<std::size_t> widths;
    for (std::size_t w = 1; w <= 12; ++w)
        widths.push_back(w);
    for (const std::size_t lanes : {16u, 32u, 64u, 128u, 256u})
        for (const std::size_t w : {lanes, lanes + 1, lanes + 2, lanes + 3, lanes + 4, 2 * lanes + 1, 2 * lanes + 2})
            widths.push_back(w);
    for (int i = 0; i < 24; ++i)
        widths.push_back(std::uniform_int_distribution<std::size_t>(1, 400)(random));
    return widths;
}

// The instruction sets to run on: every one Highway built here and this processor runs; one run without Highway.
std::vector<std::int64_t> targetsToRun() {
#if KORVELUX_CLIENT_SIMD
    return hwy::SupportedAndGeneratedTargets();
#else
    return {0};
#endif
}
std::string targetName(std::int64_t target) {
#if KORVELUX_CLIENT_SIMD
    return hwy::TargetName(target);
#else
    return target == 0 ? "portable" : "?";
#endif
}
void useTarget(std::int64_t target) {
#if KORVELUX_CLIENT_SIMD
    hwy::SetSupportedTargetsForTest(target);
    hwy::GetChosenTarget().Update(hwy::SupportedTargets());
#else
    (void)target;
#endif
}

class MosaicColourOnEveryTarget : public testing::Test {
  protected:
    void TearDown() override { useTarget(0); }
};

TEST_F(MosaicColourOnEveryTarget, GivesTheDriversColourForEveryWidthHeightAndRowLength) {
    const EntryPoints &driver = simLibrary()->entryPoints();
    for (const std::int64_t target : targetsToRun()) {
        SCOPED_TRACE(targetName(target));
        std::mt19937 random(20270102);
        std::uniform_int_distribution<unsigned> sample(0, 255);
        for (const std::size_t width : interestingWidths(random)) {
            // Rows that are the colour's width (a frame whose width fits the pattern) or longer (one whose last
            // column is left out, or any wider frame); up to odd and even numbers of colour rows.
            for (const std::size_t stride : {width, width + 1, width + 3}) {
                for (const std::size_t rows : {2u, 3u, 4u, 7u}) {
                    SCOPED_TRACE(testing::Message()
                                 << width << " columns of rows of " << stride << ", " << rows << " lined-up rows");
                    useTarget(target);
                    Bytes frame(stride * rows);
                    for (std::uint8_t &s : frame)
                        s = static_cast<std::uint8_t>(sample(random));
                    const Rows r = rowsOf(frame, width, stride, rows);
                    const Made made = colourOf(r.mosaic);
                    const Bytes expected = driverColour(driver, r.mosaic);
                    ASSERT_EQ(made.guardDamage, "");
                    ASSERT_EQ(made.interleaved, expected);
                    ASSERT_EQ(made.fromPlanes, expected);
                }
            }
        }
    }
}

TEST_F(MosaicColourOnEveryTarget, SaturatesRedAndKeepsTheFloorOfTheGreenMeanAtTheExtremes) {
    // Samples of 0 and 255 in every combination of a vector's four loads: red up to 286 before it saturates,
    // green sums of 1 and 509 that round down, on the vector path and on the one-by-one edges.
    const EntryPoints &driver = simLibrary()->entryPoints();
    for (const std::int64_t target : targetsToRun()) {
        SCOPED_TRACE(targetName(target));
        useTarget(target);
        std::mt19937 random(7);
        const std::uint8_t extremes[] = {0, 1, 7, 8, 127, 128, 226, 227, 228, 254, 255};
        std::uniform_int_distribution<std::size_t> pick(0, std::size(extremes) - 1);
        for (const std::size_t width : {2u, 67u, 131u, 260u, 515u}) {
            Bytes frame(width * 5);
            for (std::uint8_t &s : frame)
                s = extremes[pick(random)];
            const Rows r = rowsOf(frame, width, width, 5);
            ASSERT_EQ(colourOf(r.mosaic).interleaved, driverColour(driver, r.mosaic)) << width;
        }
    }
}

} // namespace
} // namespace korvelux::client::test
