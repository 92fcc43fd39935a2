// tool_parts_test.cpp: the tool's pure pieces: frame geometry, colour-filter pattern, names, time stamps, channel
// order.
#include "frame_image.h"
#include "korvelux/client/frame.h"
#include "output_files.h"

#include <gtest/gtest.h>

namespace korvelux::tool {
namespace {

using namespace std::chrono;
using client::Window;
using client::windowOnSensor;

// The frame geometry moved to the client layer; these reach it in the words the tool used.
struct ImageSize {
    unsigned width = 0;
    unsigned height = 0;
    bool operator==(const ImageSize &) const = default;
};
ImageSize rawImageSize(const Window &window, unsigned binning) {
    const client::FrameGeometry g = client::geometryOf(window, binning);
    return {g.width, g.height};
}
// The colour image of a window starting on an even row, from the sizes of its raw image.
ImageSize colourImageSize(ImageSize raw) {
    client::FrameGeometry g;
    g.width = raw.width;
    g.height = raw.height;
    g.pattern = client::CfaPattern::GRBG;
    const client::ColourImage colour = client::colourLayoutOf(g);
    return {colour.width, colour.height};
}
std::string bayerPatternAt(unsigned columnParity, unsigned rowParity) {
    return std::string(client::patternName(client::patternAt(columnParity, rowParity)));
}
std::string bayerPattern(const Window &window, unsigned binning) {
    return std::string(client::patternName(client::geometryOf(window, binning).pattern));
}

struct SizeCase {
    Window window;
    unsigned binning;
    ImageSize raw;
    ImageSize colour;
};

TEST(FrameGeometry, ImageSizeHalvesAtBinningTwoAndColourLosesARow) {
    // An odd width also loses its last column in colour, so that every pixel gets its right colour; a single
    // column or row has no colour at all.
    const SizeCase cases[] = {
        {{0, 0, 2048, 1536}, 1, {2048, 1536}, {2048, 1535}},
        {{0, 0, 2048, 1536}, 2, {1024, 768}, {1024, 767}},
        {{10, 20, 101, 51}, 1, {101, 51}, {100, 50}},
        {{10, 20, 101, 51}, 2, {50, 25}, {50, 24}},
        {{0, 0, 3, 2}, 2, {1, 1}, {0, 0}},
    };
    for (const SizeCase &c : cases) {
        EXPECT_EQ(rawImageSize(c.window, c.binning), c.raw) << c.window.width << "x" << c.window.height;
        EXPECT_EQ(colourImageSize(c.raw), c.colour);
    }
}

TEST(FrameGeometry, WindowMustLieOnTheSensor) {
    const std::pair<Window, bool> cases[] = {
        {{0, 0, 2048, 1536}, true},
        {{2047, 1535, 1, 1}, true},
        {{1, 0, 2048, 100}, false},
        {{0, 1, 100, 1536}, false},
        {{0, 0, 0, 10}, false},
        {{0, 0, 10, 0}, false},
        {{4000000000u, 0, 500000000u, 10}, false}, // the sum would wrap in 32 bits
    };
    for (const auto &[window, onSensor] : cases)
        EXPECT_EQ(windowOnSensor(window), onSensor)
            << window.x << "," << window.y << "," << window.width << "," << window.height;
}

TEST(BayerPattern, CellAtEachParityOfTheSensorMosaic) {
    // Even sensor rows are green, red; odd rows blue, green.
    EXPECT_EQ(bayerPatternAt(0, 0), "GRBG");
    EXPECT_EQ(bayerPatternAt(1, 0), "RGGB");
    EXPECT_EQ(bayerPatternAt(0, 1), "BGGR");
    EXPECT_EQ(bayerPatternAt(1, 1), "GBRG");
}

TEST(BayerPattern, PatternIsThatOfTheFirstPixelDelivered) {
    // At binning 2 the binned full frame is itself a mosaic: its pixel (x / 2, y / 2) starts the image.
    const std::tuple<Window, unsigned, const char *> cases[] = {
        {{0, 0, 100, 100}, 1, "GRBG"}, {{0, 1, 100, 100}, 1, "BGGR"}, {{1, 0, 100, 100}, 1, "RGGB"},
        {{3, 7, 100, 100}, 1, "GBRG"}, {{2, 2, 100, 100}, 2, "GBRG"}, {{6, 3, 100, 100}, 2, "GBRG"},
        {{4, 4, 100, 100}, 2, "GRBG"}, {{2, 4, 100, 100}, 2, "RGGB"}, {{5, 2, 100, 100}, 2, "BGGR"},
    };
    for (const auto &[window, binning, pattern] : cases)
        EXPECT_EQ(bayerPattern(window, binning), pattern) << window.x << "," << window.y << " bin " << binning;
}

TEST(FileNames, StemIsUtcStartAndFrameNumber) {
    // 2026-12-15 05:27:28.456 UTC
    const system_clock::time_point t = system_clock::time_point(seconds(1797312448)) + milliseconds(456);
    EXPECT_EQ(frameFileStem(t, 1), "korvelux_20261215_052728_001");
    EXPECT_EQ(frameFileStem(t, 42), "korvelux_20261215_052728_042");
    EXPECT_EQ(frameFileStem(t, 1234), "korvelux_20261215_052728_1234");
    EXPECT_EQ(isoUtcMilliseconds(t), "2026-12-15T05:27:28.456");
    EXPECT_EQ(isoUtcMilliseconds(system_clock::time_point(seconds(0))), "1970-01-01T00:00:00.000");
}

} // namespace
} // namespace korvelux::tool
