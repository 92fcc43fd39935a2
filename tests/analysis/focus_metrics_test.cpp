// focus_metrics_test.cpp: focus metrics on synthetic Gaussian stars of known width, on what must be left out, on
// frames without stars, and on the simulated camera as its focus is turned.
#include "client_fixture.h"
#include "synthetic_sky.h"

#include "korvelux/analysis/focus_metrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>

namespace korvelux::client::test {
namespace {

using analysis::FocusMetrics;

// The metrics of a mosaic given as its bytes and size, or of a captured frame.
FocusMetrics focusMetricsOf(std::span<const std::uint8_t> mosaic, unsigned width, unsigned height) {
    return analysis::focusMetricsOf(imaging::mosaicView(mosaic, width, height));
}
FocusMetrics focusMetricsOf(const Frame &frame) { return analysis::focusMetricsOf(frame.mosaicView()); }

constexpr double HFR_PER_SIGMA = 1.1774; // sqrt(2 ln 2): the radius holding half a Gaussian's light
constexpr double FWHM_PER_SIGMA = 2.3548;

// Stars on a grid far enough apart not to overlap, each at its own sub-pixel offset.
std::vector<SyntheticStar> starGrid(unsigned width, unsigned height, double sigma, double peak, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> offset(-0.5, 0.5);
    const double spacing = std::ceil(12 * sigma + 16);
    std::vector<SyntheticStar> stars;
    for (double y = spacing / 2; y + spacing / 2 <= height; y += spacing)
        for (double x = spacing / 2; x + spacing / 2 <= width; x += spacing)
            stars.push_back({x + offset(random), y + offset(random), sigma, peak});
    return stars;
}

struct SkyCase {
    double background, noise, peak;
};

// The sizes over a range of star widths, sky levels and noise, with the colours of a real sensor.
TEST(FocusMetrics, GaussianStarsOfKnownWidth) {
    const double sigmas[] = {1.0, 1.5, 2.5, 4.0, 6.0, 8.0};
    const SkyCase skies[] = {{8, 0.7, 180}, {40, 2.0, 150}, {25, 4.0, 150}};
    constexpr unsigned W = 768, H = 576;
    unsigned seed = 1;
    for (const double sigma : sigmas)
        for (const SkyCase &sky : skies) {
            SCOPED_TRACE(testing::Message()
                         << "sigma " << sigma << ", background " << sky.background << ", noise " << sky.noise);
            SyntheticSky image(W, H, sky.background, sky.noise, ++seed);
            const auto stars = starGrid(W, H, sigma, sky.peak, seed);
            for (const SyntheticStar &s : stars)
                image.add(s);
            const auto mosaic = image.mosaic();
            const FocusMetrics m = focusMetricsOf(mosaic, W, H);
            // A faint star of one pixel's width may fall within one cell, where it passes for a hot pixel.
            EXPECT_LE(m.stars, stars.size());
            EXPECT_GE(m.stars, stars.size() * 0.98);
            EXPECT_NEAR(m.hfr / (HFR_PER_SIGMA * sigma), 1.0, 0.05);
            EXPECT_NEAR(m.fwhm / (FWHM_PER_SIGMA * sigma), 1.0, 0.05);
            // The sky: the mean of the sites' levels; the noise of one pixel, rounding to whole ADU included.
            const double meanScale = std::accumulate(CHANNEL_SCALE.begin(), CHANNEL_SCALE.end(), 0.0) / 4;
            EXPECT_NEAR(m.background, sky.background * meanScale, 0.1 + 0.05 * sky.noise);
            EXPECT_NEAR(m.noise, std::sqrt(sky.noise * sky.noise + 1.0 / 12), 0.1 * sky.noise + 0.05);
        }
}

// The brightest star is where it was drawn, in raw pixels, with its brightest site.
TEST(FocusMetrics, BrightestStarPlaceAndPeak) {
    SyntheticSky image(200, 150, 20, 1.0);
    image.add({61.3, 80.7, 2.0, 60});
    image.add({140.6, 40.2, 2.0, 180});
    const auto mosaic = image.mosaic();
    const FocusMetrics m = focusMetricsOf(mosaic, 200, 150);
    ASSERT_EQ(m.stars, 2u);
    ASSERT_TRUE(m.brightest.has_value());
    EXPECT_NEAR(m.brightest->x, 140.6, 0.1);
    EXPECT_NEAR(m.brightest->y, 40.2, 0.1);
    unsigned peak = 0;
    for (unsigned y = 30; y < 50; ++y)
        for (unsigned x = 130; x < 150; ++x)
            peak = std::max<unsigned>(peak, mosaic[y * 200 + x]);
    EXPECT_EQ(m.brightest->peak, peak);
    EXPECT_GT(m.brightest->flux, 0);
}

// The exposure figures, worked by hand: 8 pixels, one saturated.
TEST(FocusMetrics, HistogramPeakAndSaturation) {
    const std::vector<std::uint8_t> mosaic{0, 10, 10, 255, 7, 7, 7, 200};
    const FocusMetrics m = focusMetricsOf(mosaic, 4, 2);
    EXPECT_EQ(m.histogram[0], 1u);
    EXPECT_EQ(m.histogram[7], 3u);
    EXPECT_EQ(m.histogram[10], 2u);
    EXPECT_EQ(m.histogram[200], 1u);
    EXPECT_EQ(m.histogram[255], 1u);
    EXPECT_EQ(std::accumulate(m.histogram.begin(), m.histogram.end(), 0u), 8u);
    EXPECT_EQ(m.peak, 255u);
    EXPECT_DOUBLE_EQ(m.saturatedPercent, 12.5);
}

// What is not a star, or not a star to measure, is left out; the good stars beside it still count.
TEST(FocusMetrics, HotPixelsSaturatedAndEdgeStarsLeftOut) {
    constexpr unsigned W = 320, H = 240;
    struct Case {
        const char *what;
        SyntheticStar extra;
    };
    const Case cases[] = {
        {"saturated star", {160.3, 120.6, 2.0, 2000}},
        {"star on the left edge", {1.2, 100.0, 2.0, 150}},
        {"star on the bottom edge", {200.0, 238.6, 2.0, 150}},
        {"star half out of the top", {250.0, -2.0, 2.5, 150}},
        {"star whose circle leaves the image", {7.0, 60.0, 2.0, 40}},
    };
    const SyntheticStar good[] = {{60.4, 60.2, 2.0, 150}, {260.7, 180.1, 2.0, 150}, {80.1, 190.5, 2.0, 150}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SyntheticSky image(W, H, 20, 1.5);
        for (const SyntheticStar &s : good)
            image.add(s);
        image.add(c.extra);
        const FocusMetrics m = focusMetricsOf(image.mosaic(), W, H);
        EXPECT_EQ(m.stars, 3u);
        EXPECT_NEAR(m.hfr / (HFR_PER_SIGMA * 2.0), 1.0, 0.05);
        ASSERT_TRUE(m.brightest.has_value());
        EXPECT_LT(m.brightest->flux, 150 * 2 * 3.1416 * 4 * 1.1);
    }

    // Hot pixels, alone or in pairs of one cell, at every site of the mosaic, some of them saturated.
    SyntheticSky image(W, H, 20, 1.5);
    for (const SyntheticStar &s : good)
        image.add(s);
    auto mosaic = image.mosaic();
    for (unsigned i = 0; i < 40; ++i) {
        const unsigned x = 10 + (i * 37) % 300, y = 10 + (i * 53) % 220;
        mosaic[y * W + x] = i % 3 == 0 ? 255 : 180;
        if (i % 4 == 0) mosaic[(y | 1) * W + (x | 1)] = 200;
    }
    const FocusMetrics m = focusMetricsOf(mosaic, W, H);
    EXPECT_EQ(m.stars, 3u);
    EXPECT_NEAR(m.hfr / (HFR_PER_SIGMA * 2.0), 1.0, 0.05);
}

// Frames with nothing to measure give no stars and NaN sizes, and sensible sky figures, whatever their size.
TEST(FocusMetrics, FramesWithoutStars) {
    struct Case {
        const char *what;
        unsigned width, height;
        std::vector<std::uint8_t> pixels;
        double background;
    };
    std::mt19937 random(7);
    std::normal_distribution<double> noise(60.0, 8.0);
    std::vector<std::uint8_t> noisy(2048 * 1536);
    for (auto &p : noisy)
        p = static_cast<std::uint8_t>(std::clamp(std::round(noise(random)), 0.0, 255.0));
    const Case cases[] = {
        {"black", 640, 480, std::vector<std::uint8_t>(640 * 480, 0), 0},
        {"flat grey", 640, 480, std::vector<std::uint8_t>(640 * 480, 120), 120},
        {"all saturated", 64, 48, std::vector<std::uint8_t>(64 * 48, 255), 255},
        {"full frame of noise", 2048, 1536, noisy, 60},
        {"empty", 0, 0, {}, 0},
        {"one pixel", 1, 1, {42}, 42},
        {"one column", 1, 5, std::vector<std::uint8_t>(5, 9), 9},
        {"one row", 7, 1, std::vector<std::uint8_t>(7, 9), 9},
        {"one cell", 2, 2, std::vector<std::uint8_t>{9, 9, 9, 250}, 69.25}, // the only cell is the sky
        {"three by three", 3, 3, std::vector<std::uint8_t>(9, 30), 30},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const FocusMetrics m = focusMetricsOf(c.pixels, c.width, c.height);
        EXPECT_EQ(m.stars, 0u);
        EXPECT_TRUE(std::isnan(m.hfr));
        EXPECT_TRUE(std::isnan(m.fwhm));
        EXPECT_FALSE(m.brightest.has_value());
        EXPECT_NEAR(m.background, c.background, 0.5);
        EXPECT_EQ(std::accumulate(m.histogram.begin(), m.histogram.end(), 0u), c.pixels.size());
    }
    // A buffer shorter than its geometry says: only the whole rows it holds are read.
    const std::vector<std::uint8_t> shortBuffer(100, 5);
    const FocusMetrics m = focusMetricsOf(shortBuffer, 16, 16);
    EXPECT_EQ(std::accumulate(m.histogram.begin(), m.histogram.end(), 0u), 96u);
}

// A pattern that makes an area of every few cells stops the search at its bound instead of measuring them all.
TEST(FocusMetrics, ManyAreasAreBounded) {
    constexpr unsigned W = 2048, H = 1536;
    std::vector<std::uint8_t> mosaic(std::size_t{W} * H, 10);
    // Two cells side by side every third row of cells and every fourth cell: 256 x 256 areas of two cells.
    for (unsigned cy = 1; cy < H / 2; cy += 3)
        for (unsigned cx = 1; cx + 1 < W / 2; cx += 4)
            for (unsigned x = 2 * cx; x < 2 * cx + 4; ++x)
                mosaic[std::size_t{2 * cy} * W + x] = 120;
    const FocusMetrics m = focusMetricsOf(mosaic, W, H);
    EXPECT_TRUE(m.searchCapped);
    EXPECT_LE(m.stars, analysis::MAX_MEASURED_STARS);
    EXPECT_NEAR(m.background, 10, 0.5);
}

// Images of every small size with blobs anywhere, edges and corners included: the measures stay within the image
// (the sanitizer builds see any read outside it) and the figures stay consistent.
TEST(FocusMetrics, RandomSmallImagesStayConsistent) {
    std::mt19937 random(11);
    for (unsigned round = 0; round < 400; ++round) {
        const unsigned w = random() % 41, h = random() % 41;
        SyntheticSky image(w, h, random() % 60, (random() % 40) / 10.0, round);
        for (unsigned n = random() % 6; n-- > 0;) {
            const double x = std::uniform_real_distribution<double>(-3, w + 3)(random);
            const double y = std::uniform_real_distribution<double>(-3, h + 3)(random);
            image.add({x, y, 0.5 + (random() % 60) / 10.0, static_cast<double>(random() % 400)});
        }
        const auto mosaic = image.mosaic();
        const FocusMetrics m = focusMetricsOf(mosaic, w, h);
        ASSERT_EQ(std::accumulate(m.histogram.begin(), m.histogram.end(), 0u), w * h);
        ASSERT_EQ(m.stars == 0, std::isnan(m.hfr));
        ASSERT_EQ(m.stars == 0, !m.brightest.has_value());
        if (m.brightest) {
            EXPECT_GE(m.brightest->x, 0);
            EXPECT_LT(m.brightest->x, w);
            EXPECT_GT(m.hfr, 0);
            EXPECT_GT(m.fwhm, 0);
        }
    }
}

class FocusMetricsOnCamera : public SimCameraTest {};

// Turning the simulated telescope's focus away widens the stars it sees, up to discs 80 pixels across whose light
// no single cell shows above the noise (found on blocks of cells, with a longer exposure).
TEST_F(FocusMetricsOnCamera, HfrGrowsWithDefocus) {
    Camera &camera = openCamera();
    struct Step {
        double defocus;
        unsigned exposureMs;
    };
    double previous = 0;
    for (const Step step : {Step{0, 200}, Step{3, 200}, Step{6, 200}, Step{12, 200}, Step{40, 2000}}) {
        SCOPED_TRACE(testing::Message() << "defocus " << step.defocus);
        camera.apply(quickSettings(Window{512, 384, 1024, 768}, 1, step.exposureMs));
        sim().setDefocus(step.defocus);
        const FocusMetrics m = focusMetricsOf(camera.capture());
        ASSERT_GE(m.stars, 3u);
        EXPECT_GT(m.hfr, previous * 1.2);
        previous = m.hfr;
    }
    // A flat disc of radius r holds half its light within r / sqrt(2); the seeing's blur adds a little.
    EXPECT_NEAR(previous, 40 / std::sqrt(2.0), 40 * 0.1);
}

} // namespace
} // namespace korvelux::client::test
