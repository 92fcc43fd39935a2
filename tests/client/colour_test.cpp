// colour_test.cpp: colour from frames of every window: hand-worked pixels, and a red star that stays red.
#include "client_fixture.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace korvelux::client::test {
namespace {

struct Rgb {
    unsigned r, g, b;
    bool operator==(const Rgb &) const = default;
};
void PrintTo(const Rgb &c, std::ostream *out) { *out << "(" << c.r << ", " << c.g << ", " << c.b << ")"; }

Rgb pixelAt(const ColourImage &image, unsigned x, unsigned y) {
    const std::size_t i = (std::size_t{y} * image.width + x) * 3;
    return {image.rgb[i], image.rgb[i + 1], image.rgb[i + 2]};
}

// The routine's gain of 9/8 on red.
unsigned redOf(unsigned sample) { return std::min(255u, sample + (sample >> 3)); }

class Colour : public SimCameraTest {};

TEST_F(Colour, AWindowOnAnOddRowWithAnOddWidthGivesTheHandWorkedColours) {
    sim().setFault("test_pattern", 1);
    openCamera().apply(quickSettings({0, 1, 65, 33}));
    const Frame frame = camera_->capture();
    EXPECT_EQ(frame.geometry().pattern, CfaPattern::BGGR);
    const unsigned n = frame.mosaic()[0]; // pixel (x, y) of the mosaic is x + 3y + n

    const ColourImage image = frame.colour();
    EXPECT_EQ(image.width, 64u) << "the last column is left out";
    EXPECT_EQ(image.height, 31u) << "the blue/green first row is left out, and a row pairs with the next";
    EXPECT_EQ(image.firstRow, 1u);
    EXPECT_EQ(image.firstColumn, 0u);
    ASSERT_EQ(image.rgb.size(), 64u * 31u * 3u);
    // Pixel (0, 0) pairs mosaic rows 1 (green 3+n, red 4+n) and 2 (blue 6+n, green 7+n); green is the mean of
    // its two sites. Pixel (1, 0) takes red 4+n, greens 5+n and 7+n, blue 8+n. Pixel (0, 1) pairs rows 2 and 3:
    // blue 6+n, greens 9+n and 7+n, red 10+n.
    EXPECT_EQ(pixelAt(image, 0, 0), (Rgb{redOf(4 + n), 5 + n, 6 + n}));
    EXPECT_EQ(pixelAt(image, 1, 0), (Rgb{redOf(4 + n), 6 + n, 8 + n}));
    EXPECT_EQ(pixelAt(image, 0, 1), (Rgb{redOf(10 + n), 8 + n, 6 + n}));
}

TEST_F(Colour, AWindowTheRoutineFitsAsItIsGivesWhatTheDriverGives) {
    sim().setFault("test_pattern", 1);
    openCamera().apply(quickSettings({100, 40, 64, 20}, 1, 10));
    const ColourImage image = camera_->capture().colour();
    ASSERT_EQ(image.width, 64u);
    ASSERT_EQ(image.height, 19u);
    std::vector<std::uint8_t> bgr(64 * 19 * 3);
    driver().SETBUFFERMODE(KORVELUX_BUFFER_COLOUR_BGR);
    driver().GETBUFFER(bgr.data(), 0);
    for (std::size_t i = 0; i < bgr.size(); i += 3)
        std::swap(bgr[i], bgr[i + 2]);
    // All but the last pixel: the routine reads one sample past the frame for it, which the driver's buffer holds
    // and a frame does not.
    EXPECT_TRUE(std::equal(image.rgb.begin(), image.rgb.end() - 3, bgr.begin()));
}

// The colour of one call of the driver's routine over the whole lined-up mosaic, followed by the one sample it
// reads past the end, which is 0: the colour a frame gives, however it is made.
std::vector<std::uint8_t> colourInOneCall(const EntryPoints &driver, const Frame &frame, const ColourImage &placed) {
    const unsigned rows = placed.height + 1;
    std::vector<std::uint8_t> lined(std::size_t{placed.width} * rows + 1, 0);
    for (unsigned y = 0; y < rows; ++y)
        std::copy_n(frame.mosaic().data() + std::size_t{y + placed.firstRow} * frame.width() + placed.firstColumn,
                    placed.width, lined.data() + std::size_t{y} * placed.width);
    std::vector<std::uint8_t> rgb(std::size_t{placed.width} * placed.height * 3);
    driver.debayerImage(lined.data(), rgb.data(), placed.width, rows);
    for (std::size_t i = 0; i < rgb.size(); i += 3)
        std::swap(rgb[i], rgb[i + 2]);
    return rgb;
}

TEST_F(Colour, EveryWindowGivesTheColourOfOneCallOverTheLinedUpMosaicInBothLayouts) {
    // Heights across several bands of rows, the last band full or partial, an odd or even number of colour rows;
    // columns and rows of both parities (the lined-up mosaic read in place or lined up first).
    sim().setFault("test_pattern", 1);
    openCamera();
    const Window windows[] = {{0, 0, 64, 20}, {1, 0, 64, 20}, {0, 1, 64, 34},   {1, 1, 65, 35},   {2, 3, 33, 17},
                              {0, 0, 64, 18}, {7, 5, 40, 50}, {100, 40, 64, 3}, {0, 0, 2048, 36}, {1, 2, 2047, 37}};
    for (const unsigned binning : {1u, 2u}) {
        for (const Window &w : windows) {
            SCOPED_TRACE(testing::Message()
                         << w.x << "," << w.y << "," << w.width << "x" << w.height << " bin " << binning);
            camera_->apply(quickSettings(w, binning));
            const Frame frame = camera_->capture();
            const ColourImage image = frame.colour();
            const std::vector<std::uint8_t> expected = colourInOneCall(driver(), frame, image);
            ASSERT_EQ(image.layout, ColourLayout::Interleaved);
            EXPECT_TRUE(std::ranges::equal(image.rgb, expected));

            ColourImage planes;
            planes.rgb.assign(7, 0); // reused bytes are resized
            frame.colourInto(planes, ColourLayout::Planes);
            ASSERT_EQ(planes.layout, ColourLayout::Planes);
            ASSERT_EQ(planes.rgb.size(), expected.size());
            const std::size_t plane = expected.size() / 3;
            bool same = true;
            for (std::size_t i = 0; i < plane; ++i)
                for (std::size_t c = 0; c < 3; ++c)
                    same = same && planes.rgb[c * plane + i] == expected[3 * i + c];
            EXPECT_TRUE(same) << "the planes are red, green, blue of the same pixels";

            // Into the caller's memory, which holds something else before: every byte is written.
            std::vector<std::uint8_t> callers(colourBytesOf(frame.geometry()), 0xA5);
            frame.colourInto(callers, ColourLayout::Interleaved);
            EXPECT_TRUE(callers == expected);
        }
    }
}

TEST_F(Colour, CallersMemoryOfTheWrongSizeIsRefused) {
    openCamera().apply(quickSettings({0, 0, 64, 20}));
    const Frame frame = camera_->capture();
    std::vector<std::uint8_t> small(colourBytesOf(frame.geometry()) - 1);
    EXPECT_THROW(frame.colourInto(small), std::invalid_argument);
}

// Light above the sky in each plane of a colour image: the sum of each sample over the plane's median, counting
// only samples clear of the read noise.
Rgb excessLight(const ColourImage &image) {
    constexpr unsigned NOISE = 6;
    unsigned sums[3] = {};
    for (unsigned plane = 0; plane < 3; ++plane) {
        std::vector<std::uint8_t> values;
        for (std::size_t i = plane; i < image.rgb.size(); i += 3)
            values.push_back(image.rgb[i]);
        std::vector<std::uint8_t> sorted = values;
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        const unsigned median = sorted[sorted.size() / 2];
        for (const std::uint8_t v : values)
            sums[plane] += v > median + NOISE ? v - median : 0;
    }
    return {sums[0], sums[1], sums[2]};
}

TEST_F(Colour, ARedStarIsRedAtBothRowParitiesWidthParitiesAndBinnings) {
    sim().setFault("red_star", 1); // centred on sensor pixel (1024.5, 768.5)
    openCamera();
    struct Case {
        Window window;
        unsigned binning;
    };
    const Case cases[] = {
        {{992, 736, 64, 64}, 1},   {{992, 737, 64, 64}, 1},   {{993, 736, 65, 64}, 1},   {{992, 737, 65, 64}, 1},
        {{960, 704, 128, 128}, 2}, {{960, 705, 128, 128}, 2}, {{960, 704, 130, 128}, 2}, {{962, 705, 130, 129}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.window.x << "," << c.window.y << "," << c.window.width << ","
                                        << c.window.height << " bin " << c.binning);
        Settings s = quickSettings(c.window, c.binning, 100);
        s.gainPercent = {0, 0, 0}; // unsaturated
        camera_->apply(s);
        const Rgb light = excessLight(camera_->capture().colour());
        EXPECT_GT(light.r, 500u);
        EXPECT_GT(light.r, 10 * std::max({light.g, light.b, 1u}))
            << "red " << light.r << ", green " << light.g << ", blue " << light.b;
    }
}

} // namespace
} // namespace korvelux::client::test
