// colour_test.cpp: a red star stays red in the tool's colour files and in its raw FITS read by its BAYERPAT.
#include "image_files.h"
#include "tool_process.h"

#include "star_centre.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <algorithm>

namespace korvelux::tool::test {
namespace {

struct Light {
    unsigned red = 0, green = 0, blue = 0;
};

// The sum of the samples over their median, counting only those clear of the read noise.
unsigned excess(std::vector<unsigned> values) {
    constexpr unsigned NOISE = 6;
    if (values.empty()) return 0;
    std::vector<unsigned> sorted = values;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const unsigned median = sorted[sorted.size() / 2];
    unsigned sum = 0;
    for (const unsigned v : values)
        sum += v > median + NOISE ? v - median : 0;
    return sum;
}

// A colour FITS cube: three planes, red, green, blue.
Light lightOfCube(const FitsContents &fits) {
    const std::size_t plane = static_cast<std::size_t>(fits.axes.at(0)) * fits.axes.at(1);
    std::vector<unsigned> planes[3];
    for (unsigned p = 0; p < 3; ++p)
        planes[p].assign(fits.pixels.begin() + p * plane, fits.pixels.begin() + (p + 1) * plane);
    return {excess(planes[0]), excess(planes[1]), excess(planes[2])};
}

// A raw mosaic, reconstructed as any FITS reader would from BAYERPAT alone: each whole 2 x 2 cell gives one
// pixel, its red and blue sites as they are and the mean of its two greens.
Light lightOfMosaic(const FitsContents &fits) {
    const std::string pattern = fits.keywords.at("BAYERPAT");
    const auto width = static_cast<std::size_t>(fits.axes.at(0));
    const auto height = static_cast<std::size_t>(fits.axes.at(1));
    std::vector<unsigned> red, green, blue;
    for (std::size_t y = 0; y + 1 < height; y += 2)
        for (std::size_t x = 0; x + 1 < width; x += 2) {
            unsigned r = 0, g = 0, b = 0;
            for (std::size_t site = 0; site < 4; ++site) {
                const unsigned v = fits.pixels[(y + site / 2) * width + x + site % 2];
                if (pattern[site] == 'R') r = v;
                if (pattern[site] == 'G') g += v;
                if (pattern[site] == 'B') b = v;
            }
            red.push_back(r);
            green.push_back(g / 2);
            blue.push_back(b);
        }
    return {excess(red), excess(green), excess(blue)};
}

void expectRed(const Light &light) {
    EXPECT_GT(light.red, 100u);
    EXPECT_GT(light.red, 10 * std::max({light.green, light.blue, 1u}))
        << "red " << light.red << ", green " << light.green << ", blue " << light.blue;
}

struct StarWindow {
    const char *name;
    const char *roi;
    const char *binning;
    const char *bayerPattern;
};
void PrintTo(const StarWindow &c, std::ostream *out) { *out << c.name; }

// Around the simulated red star at sensor pixel (1024.5, 768.5).
const StarWindow STAR_WINDOWS[] = {
    {"EvenRowEvenWidthBinning1", "992,736,64,64", "1", "GRBG"},
    {"OddRowOddWidthBinning1", "992,737,65,64", "1", "BGGR"},
    {"OddRowEvenWidthBinning2", "960,705,128,128", "2", "GRBG"},
    {"OddColumnBinning1", "993,737,64,64", "1", "GBRG"},
    {"OddBinnedColumnAndRowBinning2", "962,706,128,128", "2", "GBRG"},
    {"EvenRowOddWidthBinning2", "960,704,130,128", "2", "GRBG"},
};

class RedStarTest : public testing::TestWithParam<StarWindow> {};

TEST_P(RedStarTest, IsRedInColourFilesAndInTheRawMosaicByItsBayerPattern) {
    const StarWindow &c = GetParam();
    for (const bool colour : {false, true}) {
        SCOPED_TRACE(colour ? "colour FITS" : "raw FITS");
        ScratchFolder folder;
        std::vector<std::string> args = {"capture",    "--simulate", "--sim-speed", "50", "--sim-fault", "red_star=1",
                                         "--exposure", "100",        "--gain",      "0",  "--roi",       c.roi,
                                         "--bin",      c.binning,    "--output",    "out"};
        if (colour) args.push_back("--colour");
        const ToolResult result = runTool(args, folder);
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        ASSERT_EQ(result.outLines().size(), 1u) << result.out;
        const FitsContents fits = readFits((folder.path() / result.outLines()[0]).string());
        ASSERT_EQ(fits.status, 0);
        if (colour) {
            ASSERT_EQ(fits.axes.size(), 3u);
            expectRed(lightOfCube(fits));
        } else {
            EXPECT_EQ(fits.keywords.at("BAYERPAT"), c.bayerPattern);
            expectRed(lightOfMosaic(fits));
            // The star lies where a client computes it from the window asked for.
            unsigned x = 0, y = 0;
            ASSERT_EQ(std::sscanf(c.roi, "%u,%u", &x, &y), 2);
            const unsigned binning = std::stoul(c.binning);
            const auto star = korvelux::test::lightCentroid(fits.pixels, static_cast<unsigned>(fits.axes[0]),
                                                            static_cast<unsigned>(fits.axes[1]));
            ASSERT_TRUE(star.has_value());
            const double tolerance = binning == 2 ? 0.6 : 0.3;
            EXPECT_NEAR(korvelux::test::sensorColumn(star->x, x, binning), korvelux::test::RED_STAR_SENSOR_X,
                        tolerance);
            EXPECT_NEAR(korvelux::test::sensorRow(star->y, y, binning), korvelux::test::RED_STAR_SENSOR_Y, tolerance);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tool, RedStarTest, testing::ValuesIn(STAR_WINDOWS),
                         [](const testing::TestParamInfo<StarWindow> &info) { return std::string(info.param.name); });

} // namespace
} // namespace korvelux::tool::test
