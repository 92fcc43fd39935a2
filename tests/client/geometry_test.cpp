// geometry_test.cpp: image size and colour pattern of a window, the colour image's layout, the guide mapping.
#include "korvelux/client/frame.h"
#include "korvelux/client/guide_directions.h"

#include <gtest/gtest.h>

namespace korvelux::client {
namespace {

// A size is divided by the binning and the remainder dropped, and the pattern follows the parity
// of the start divided by the binning. {6, 3, 101, 51} at binning 2 gives 50 x 25 starting at
// image pixel (3, 1); column and row are both odd, hence GBRG.
TEST(Geometry, SizeAndPatternOfAWindow) {
    struct Case {
        Window window;
        unsigned binning;
        unsigned width, height;
        CfaPattern pattern;
    };
    // Even sensor rows are green/red, with green on even columns; a binned full frame is a mosaic of the same
    // pattern, so the pattern follows the image's first pixel in it.
    const Case cases[] = {
        {{0, 0, 2048, 1536}, 1, 2048, 1536, CfaPattern::GRBG},
        {{0, 0, 2048, 1536}, 2, 1024, 768, CfaPattern::GRBG},
        {{1, 0, 64, 48}, 1, 64, 48, CfaPattern::RGGB},
        {{10, 5, 101, 33}, 1, 101, 33, CfaPattern::BGGR},
        {{11, 5, 101, 33}, 1, 101, 33, CfaPattern::GBRG},
        {{8, 2, 206, 40}, 2, 103, 20, CfaPattern::BGGR},
        {{6, 3, 101, 51}, 2, 50, 25, CfaPattern::GBRG},
        {{2, 1, 8, 8}, 2, 4, 4, CfaPattern::RGGB},
        {{0, 0, 3, 3}, 2, 1, 1, CfaPattern::GRBG},
    };
    for (const Case &c : cases) {
        const FrameGeometry g = geometryOf(c.window, c.binning);
        EXPECT_EQ(g, (FrameGeometry{c.window, c.binning, c.width, c.height, c.pattern}))
            << c.window.x << "," << c.window.y << "," << c.window.width << "," << c.window.height << " bin "
            << c.binning << ": " << g.width << " x " << g.height << " " << patternName(g.pattern);
    }
}

// The start is moved down to an aligned one, and the image pixels this adds in front become the
// crop. {6, 3, 101, 51} at binning 2 starts at image pixel (3, 1); the camera starts at sensor (4,
// 0), image pixel (2, 0), so one column and one row are cropped. The 50 x 25 wanted then grows to
// 51 x 26 delivered, which is 102 x 52 on the sensor. Sensor pixels too few to fill a bin are not
// asked for: 3 x 3 becomes 2 x 2.
TEST(Geometry, TheCameraIsAskedForTheAlignedWindowThatEnclosesTheOneAsked) {
    struct Case {
        Window asked;
        unsigned binning;
        CameraReadout readout; // window programmed, image delivered, crop
    };
    // Columns start even (a multiple of four at binning 2), and at binning 2 rows on a multiple of four too.
    const Case cases[] = {
        {{0, 0, 2048, 1536}, 1, {{0, 0, 2048, 1536}, 2048, 1536, 0, 0}},
        {{1, 0, 64, 48}, 1, {{0, 0, 65, 48}, 65, 48, 1, 0}},
        {{10, 5, 101, 33}, 1, {{10, 5, 101, 33}, 101, 33, 0, 0}},
        {{2045, 3, 3, 10}, 1, {{2044, 3, 4, 10}, 4, 10, 1, 0}},
        {{0, 0, 2048, 1536}, 2, {{0, 0, 2048, 1536}, 1024, 768, 0, 0}},
        {{8, 2, 206, 40}, 2, {{8, 0, 206, 42}, 103, 21, 0, 1}},
        {{6, 3, 101, 51}, 2, {{4, 0, 102, 52}, 51, 26, 1, 1}},
        {{979 * 2, 0, 40, 40}, 2, {{1956, 0, 42, 40}, 21, 20, 1, 0}},
        {{2046, 1534, 2, 2}, 2, {{2044, 1532, 4, 4}, 2, 2, 1, 1}},
        {{0, 0, 3, 3}, 2, {{0, 0, 2, 2}, 1, 1, 0, 0}},
    };
    for (const Case &c : cases) {
        const CameraReadout r = readoutFor(c.asked, c.binning);
        EXPECT_EQ(r, c.readout) << c.asked.x << "," << c.asked.y << "," << c.asked.width << "," << c.asked.height
                                << " bin " << c.binning << ": " << r.window.x << "," << r.window.y << ","
                                << r.window.width << "," << r.window.height << " crop " << r.cropColumns << ","
                                << r.cropRows;
        // Growing a window must not push it off the sensor. {2046, 1534, 2, 2} becomes {2044,
        // 1532, 4, 4}, which ends exactly at 2048 and 1536.
        EXPECT_TRUE(windowOnSensor(r.window));
    }
}

// The arguments are column, then row: an odd column alone gives RGGB, an odd row alone BGGR.
TEST(Geometry, PatternNamesAsFitsWritesThem) {
    EXPECT_EQ(patternName(patternAt(0, 0)), "GRBG");
    EXPECT_EQ(patternName(patternAt(1, 0)), "RGGB");
    EXPECT_EQ(patternName(patternAt(0, 1)), "BGGR");
    EXPECT_EQ(patternName(patternAt(1, 1)), "GBRG");
}

// A blue first row is skipped, and one more row goes because each colour row pairs two mosaic
// rows. The width must then be even where the first row used starts green and odd where it starts
// red. 64 x 48 GBRG loses its first row and so starts red: the width drops to 63 and the height to
// 48 - 1 - 1 = 46. If either size comes to nothing, both are 0.
TEST(ColourLayout, AFirstRowOrALastColumnIsLeftOutWhereThePatternNeedsIt) {
    struct Case {
        unsigned width, height;
        CfaPattern pattern;
        unsigned colourWidth, colourHeight, firstRow;
    };
    const Case cases[] = {
        {64, 48, CfaPattern::GRBG, 64, 47, 0}, // as the driver's routine expects it
        {65, 48, CfaPattern::GRBG, 64, 47, 0}, // odd width: the routine would take column 0 for red
        {64, 48, CfaPattern::BGGR, 64, 46, 1}, // blue/green first row
        {65, 33, CfaPattern::BGGR, 64, 31, 1},
        {65, 48, CfaPattern::RGGB, 65, 47, 0}, // red first: right for an odd
                                               // width
        {64, 48, CfaPattern::RGGB, 63, 47, 0},
        {64, 48, CfaPattern::GBRG, 63, 46, 1},
        {2, 2, CfaPattern::GRBG, 2, 1, 0},
        {2, 2, CfaPattern::BGGR, 0, 0, 1}, // one row left: no pair to make colour from
        {1, 10, CfaPattern::GRBG, 0, 0, 0},
        {0, 0, CfaPattern::GRBG, 0, 0, 0},
    };
    for (const Case &c : cases) {
        // Size and pattern are all that is set here; the window and the binning keep their
        // defaults.
        FrameGeometry g;
        g.width = c.width;
        g.height = c.height;
        g.pattern = c.pattern;
        const ColourImage image = colourLayoutOf(g);
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " " << patternName(c.pattern));
        EXPECT_EQ(image.width, c.colourWidth);
        EXPECT_EQ(image.height, c.colourHeight);
        EXPECT_EQ(image.firstRow, c.firstRow);
        EXPECT_EQ(image.firstColumn, 0u);
        // The layout is worked out without making room for pixels, so the bytes are still empty
        // even where the size is not.
        EXPECT_TRUE(image.rgb.empty());
    }
}

// North and West are the plus directions of their axes. Reversing an axis swaps its two bits and
// leaves the axis itself as it was.
TEST(GuideMapping, EachDirectionPulsesOneBitOfItsAxis) {
    struct Case {
        GuideDirection direction;
        GuideAxis axis;
        unsigned bits, reversedBits;
    };
    const Case cases[] = {
        {GuideDirection::North, GuideAxis::Y, GUIDE_PLUS_Y, GUIDE_MINUS_Y},
        {GuideDirection::South, GuideAxis::Y, GUIDE_MINUS_Y, GUIDE_PLUS_Y},
        {GuideDirection::West, GuideAxis::X, GUIDE_PLUS_X, GUIDE_MINUS_X},
        {GuideDirection::East, GuideAxis::X, GUIDE_MINUS_X, GUIDE_PLUS_X},
    };
    const GuideMapping plain;
    const GuideMapping reversed{true, true};
    // The first flag reverses Y and the second X. Setting one alone shows that they are not mixed
    // up: North changes to the minus Y bit while West keeps plus X.
    const GuideMapping onlyNorthSouth{true, false};
    for (const Case &c : cases) {
        SCOPED_TRACE(directionName(c.direction));
        EXPECT_EQ(axisOf(c.direction), c.axis);
        EXPECT_EQ(plain.directionBits(c.direction), c.bits);
        EXPECT_EQ(reversed.directionBits(c.direction), c.reversedBits);
        EXPECT_EQ(onlyNorthSouth.directionBits(c.direction), c.axis == GuideAxis::Y ? c.reversedBits : c.bits);
    }
    // The numbers themselves are pinned, so reordering the directions or renumbering the bits
    // fails here even if the mapping still agrees with itself. Each bit is a separate power of
    // two, and East comes before West.
    EXPECT_EQ(GUIDE_PLUS_X, 0x1u);
    EXPECT_EQ(GUIDE_MINUS_X, 0x2u);
    EXPECT_EQ(GUIDE_PLUS_Y, 0x4u);
    EXPECT_EQ(GUIDE_MINUS_Y, 0x8u);
    EXPECT_EQ(static_cast<int>(GuideDirection::North), 0);
    EXPECT_EQ(static_cast<int>(GuideDirection::South), 1);
    EXPECT_EQ(static_cast<int>(GuideDirection::East), 2);
    EXPECT_EQ(static_cast<int>(GuideDirection::West), 3);
}

} // namespace
} // namespace korvelux::client
