// exposure_sky_test.cpp: frames of the simulated star field: sky level, exposure and gain, guide moves over time,
// defocus.
#include "support/exposure_fixture.h"

#include "sim/field_motion.h"
#include "sim/sim_clock.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace korvelux::test {
namespace {

class ExposureSky : public ExposureTest {
  protected:
    void SetUp() override {
        ExposureTest::SetUp();
        openDirect();
        setDefaults();
    }

    // A frame of w x h at binning 1, its compact image copied out.
    static std::vector<std::uint8_t> takeFrame(unsigned w, unsigned h, unsigned exposureMs, unsigned x = 0,
                                               unsigned y = 0) {
        SetFrame(x, y, w, h);
        SetBinning(1);
        SetExpoTime(exposureMs);
        Exposure(nullptr);
        return {rawBuffer(), rawBuffer() + std::size_t{w} * h};
    }

    // Stars cover few pixels and hardly shift the median, so it stands for the sky background. The
    // vector is taken by value because nth_element reorders it; it must not be empty.
    static unsigned median(std::vector<std::uint8_t> pixels) {
        std::nth_element(pixels.begin(), pixels.begin() + pixels.size() / 2, pixels.end());
        return pixels[pixels.size() / 2];
    }
};

// Pixel position within the image that was searched, not on the sensor.
struct Centroid {
    double x, y;
};

// The light-weighted centre of the brightest star near (aroundX, aroundY), or
// of the whole frame's brightest when aroundX is negative.
Centroid brightestStar(const std::vector<std::uint8_t> &image, int w, int h, double background, int aroundX = -1,
                       int aroundY = -1) {
    constexpr int SEARCH = 12, BOX = 6;
    int bestX = 0, bestY = 0, best = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (aroundX >= 0 && (std::abs(x - aroundX) > SEARCH || std::abs(y - aroundY) > SEARCH)) continue;
            // Starting from -1 lets even a black pixel be chosen; on equal values the first in row
            // order stays.
            if (image[y * w + x] > best) best = image[y * w + x], bestX = x, bestY = y;
        }
    double sum = 0, sx = 0, sy = 0;
    for (int y = std::max(0, bestY - BOX); y <= std::min(h - 1, bestY + BOX); ++y)
        for (int x = std::max(0, bestX - BOX); x <= std::min(w - 1, bestX + BOX); ++x) {
            // Pixels darker than the background count as zero, since negative weights would push
            // the centre away from them.
            const double v = std::max(0.0, image[y * w + x] - background);
            sum += v, sx += v * x, sy += v * y;
        }
    return {sx / sum, sy / sum};
}

TEST_F(ExposureSky, TheSkyLevelIsTheBiasPlusTheSkyScaledByExposureAndGain) {
    // 6 ADU of bias, 3 ADU per second of sky at gain code 8 (unit gain); code 16 is twice that, code 82 (the
    // default 30 percent) 4.5 times. Before the dark sky these were 100 ms, 1 s, 1 s at code 16 and 4 s for the
    // same medians, at ten times the brightness.
    struct Case {
        unsigned exposureMs, gainCode, expectedMedian;
    };
    const Case cases[] = {{1000, 8, 9}, {10000, 8, 36}, {10000, 16, 66}, {40000, 8, 126}, {2000, 82, 33}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.exposureMs << " ms at gain code " << c.gainCode);
        SetGain(c.gainCode, c.gainCode, c.gainCode, 0);
        const unsigned m = median(takeFrame(512, 512, c.exposureMs));
        EXPECT_NEAR(m, c.expectedMedian, 1.0);
    }
}

TEST_F(ExposureSky, BrightStarsSaturateAt255) {
    SetGain(8, 8, 8, 0);
    const std::vector<std::uint8_t> image = takeFrame(2048, 1536, 2000);
    EXPECT_EQ(*std::max_element(image.begin(), image.end()), 255);
    // The sky alone reaches only 6 + 60 = 66 in 2000 ms, so pixels at 255 come from stars.
    EXPECT_GT(std::count(image.begin(), image.end(), 255), 0);
}

// A histogram's share of a frame's pixels at the value or above.
double shareAtLeast(const std::vector<std::uint8_t> &image, unsigned value) {
    return static_cast<double>(std::count_if(image.begin(), image.end(), [&](std::uint8_t v) { return v >= value; })) /
           static_cast<double>(image.size());
}

// The peaks of the stars: pixels brighter than every other within 3 pixels and well above the sky.
std::vector<unsigned> starPeaks(const std::vector<std::uint8_t> &image, int w, int h, unsigned above) {
    std::vector<unsigned> peaks;
    for (int y = 3; y < h - 3; ++y)
        for (int x = 3; x < w - 3; ++x) {
            const unsigned v = image[y * w + x];
            if (v < above) continue;
            bool highest = true;
            for (int dy = -3; dy <= 3 && highest; ++dy)
                for (int dx = -3; dx <= 3 && highest; ++dx)
                    if ((dx != 0 || dy != 0) && image[(y + dy) * w + x + dx] > v) highest = false;
            // A flat saturated core counts once: its first pixel in reading order.
            for (int dy = -3; dy <= 0 && highest; ++dy)
                for (int dx = -3; dx <= 3 && highest; ++dx)
                    if ((dy < 0 || dx < 0) && image[(y + dy) * w + x + dx] == v) highest = false;
            if (highest) peaks.push_back(v);
        }
    return peaks;
}

// What a capture program's default guide or focus frame shows: a dark sky near an eighth of full scale and
// stars, most of them unsaturated; a longer exposure brightens the sky as a real one does.
TEST_F(ExposureSky, AtTheDefaultGainA2sFrameShowsADarkSkyWithUnsaturatedFaintStars) {
    SetGainPCT(30, 30, 30);
    const std::vector<std::uint8_t> image = takeFrame(2048, 1536, 2000);
    const unsigned sky = median(image);
    EXPECT_GE(sky, 0.10 * 255);
    EXPECT_LE(sky, 0.15 * 255);
    EXPECT_LT(shareAtLeast(image, 255), 0.001);
    // Above the sky by five times its noise (about 11 ADU at this gain).
    const std::vector<unsigned> peaks = starPeaks(image, 2048, 1536, sky + 55);
    const auto saturated = std::count(peaks.begin(), peaks.end(), 255u);
    EXPECT_GT(peaks.size(), 100u);
    EXPECT_GT(saturated, 0) << "the brightest stars saturate";
    EXPECT_GT(peaks.size() - saturated, static_cast<std::size_t>(saturated))
        << peaks.size() << " stars, " << saturated << " saturated";

    const unsigned longer = median(takeFrame(512, 512, 8000));
    EXPECT_NEAR(longer, 6 + 4 * (sky - 6), 3.0) << "four times the exposure, four times the sky";
}

TEST_F(ExposureSky, GuidePulsesMoveTheFieldByTheirDirectionAndDuration) {
    // 0.005 pixels per ms: 1000 ms is 5 pixels. Each frame is taken once the pulse has ended.
    struct Case {
        unsigned direction;
        int durationMs;
        double dx, dy;
    };
    const Case cases[] = {{0x1, 1000, 5, 0}, {0x8, 400, 0, -2}, {0x2 | 0x4, 600, -3, 3}};
    SetGain(8, 8, 8, 0);
    // Find the brightest star once, then follow it in a small window.
    // 300 ms: bright stars stand clear of the dark sky without saturating (20 ms before the dark sky).
    constexpr unsigned EXPOSURE_MS = 300;
    std::vector<std::uint8_t> image = takeFrame(2048, 1536, EXPOSURE_MS);
    const Centroid found = brightestStar(image, 2048, 1536, median(image));
    constexpr int SIDE = 128;
    const int left = std::clamp(static_cast<int>(found.x) - SIDE / 2, 0, 2048 - SIDE) & ~1;
    const int top = std::clamp(static_cast<int>(found.y) - SIDE / 2, 0, 1536 - SIDE);
    const auto frameAroundStar = [&] {
        SetFrame(left, top, SIDE, SIDE);
        SetExpoTime(EXPOSURE_MS);
        Exposure(nullptr);
        return std::vector<std::uint8_t>(rawBuffer(), rawBuffer() + SIDE * SIDE);
    };
    image = frameAroundStar();
    Centroid before = brightestStar(image, SIDE, SIDE, median(image));
    EXPECT_NEAR(before.x + left, found.x, 0.3);
    EXPECT_NEAR(before.y + top, found.y, 0.3);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "direction " << c.direction << " for " << c.durationMs << " ms");
        ASSERT_EQ(GuideCommand(c.direction, c.durationMs), 0);
        sim::simClock().sleepMs(c.durationMs);
        image = frameAroundStar();
        const Centroid after =
            brightestStar(image, SIDE, SIDE, median(image), static_cast<int>(std::lround(before.x + c.dx)),
                          static_cast<int>(std::lround(before.y + c.dy)));
        EXPECT_NEAR(after.x - before.x, c.dx, 0.3);
        EXPECT_NEAR(after.y - before.y, c.dy, 0.3);
        before = after;
    }
}

// The field's position over camera time, against hand-worked moves at 0.005 pixels per ms.
TEST(FieldMotion, APulseMovesTheFieldOverItsDurationAndANewPulseOrAStopEndsIt) {
    sim::FieldMotion m;
    m.pulse(1000, 0x1, 20000, -1); // +X for 2,000 ms from t = 1,000 ms: 10 pixels
    EXPECT_DOUBLE_EQ(m.at(1000).x, 0.0);
    EXPECT_DOUBLE_EQ(m.at(1500).x, 2.5);
    EXPECT_DOUBLE_EQ(m.at(3000).x, 10.0);
    EXPECT_DOUBLE_EQ(m.at(9000).x, 10.0);
    EXPECT_DOUBLE_EQ(m.at(9000).y, 0.0);

    m.pulse(10000, 0x8, -1, 4000);         // -Y for 400 ms; X left alone
    m.pulse(10200, 0x2 | 0x4, 2000, 1000); // -X 200 ms from now; +Y replaces the -Y pulse after 1 pixel
    EXPECT_DOUBLE_EQ(m.at(10200).y, -1.0);
    EXPECT_DOUBLE_EQ(m.at(10300).x, 9.5);
    EXPECT_DOUBLE_EQ(m.at(10300).y, -0.5);
    EXPECT_DOUBLE_EQ(m.at(20000).x, 9.0);
    EXPECT_DOUBLE_EQ(m.at(20000).y, -0.5);

    m.pulse(30000, 0x1 | 0x2 | 0x4, 10000, 10000); // opposite X bits cancel: X stands, +Y runs
    m.stop(30400, false, true);                    // Y stopped after 2 pixels
    EXPECT_DOUBLE_EQ(m.at(40000).x, 9.0);
    EXPECT_DOUBLE_EQ(m.at(40000).y, 1.5);

    m.pulse(50000, 0x1, 10000, -1);
    m.pulse(50200, 0x2, 0, -1); // a pulse of no length ends the one running on its axis
    EXPECT_DOUBLE_EQ(m.at(60000).x, 10.0);
}

TEST(FieldMotion, AnExposureDuringAPulseIsSampledAlongItsPath) {
    sim::FieldMotion m;
    EXPECT_EQ(m.path(0, 1000).count, 1u);
    m.pulse(1000, 0x1, 10000, -1); // 5 pixels over 1,000 ms
    const sim::FieldPath during = m.path(1000, 2000);
    ASSERT_EQ(during.count, 20u); // a quarter pixel apart
    EXPECT_DOUBLE_EQ(during.samples[0].x, 0.125);
    EXPECT_DOUBLE_EQ(during.samples[19].x, 4.875);
    const sim::FieldPath after = m.path(2000, 3000);
    EXPECT_EQ(after.count, 1u);
    EXPECT_DOUBLE_EQ(after.samples[0].x, 5.0);
    m.pulse(5000, 0x4, -1, 2000000); // 1,000 pixels: drawn as at most 256 copies
    EXPECT_EQ(m.path(5000, 205000).count, sim::MAX_PATH_SAMPLES);
}

// The light-weighted centre and spread of the red star over its red sites, above the dark sky.
struct Spread {
    double x, y, varianceX, varianceY;
};
Spread redStarSpread(const std::vector<std::uint8_t> &image, int w, int h) {
    double sum = 0, sx = 0, sy = 0, sxx = 0, syy = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double v = image[y * w + x] - 12.0; // above the bias and read noise
            if (v <= 0) continue;
            sum += v, sx += v * x, sy += v * y, sxx += v * x * x, syy += v * y * y;
        }
    const double cx = sx / sum, cy = sy / sum;
    return {cx, cy, sxx / sum - cx * cx, syy / sum - cy * cy};
}

// A mount moves during a pulse: a frame exposed through it shows the star halfway along, trailed along the
// pulse's axis; the next frame shows the whole move and a round star again.
TEST_F(ExposureSky, AFrameTakenDuringAPulseShowsThePartialMoveAndATrail) {
    ksim_set_time_scale(10.0); // the host's delays, a few ms, stay small in camera time
    ksim_set_fault("red_star", 1);
    SetGain(1, 1, 1, 0);
    constexpr unsigned SIDE = 96;
    const auto frame = [&] { return takeFrame(SIDE, SIDE, 1000, 976, 720); };
    (void)frame(); // programs the window: the frames below start without a settle
    const Spread still = redStarSpread(frame(), SIDE, SIDE);
    ASSERT_EQ(GuideCommand(0x1, 1000), 0); // +X, 5 pixels over 1,000 ms
    const Spread during = redStarSpread(frame(), SIDE, SIDE);
    sim::simClock().sleepMs(100);
    const Spread after = redStarSpread(frame(), SIDE, SIDE);

    EXPECT_NEAR(during.x - still.x, 2.5, 0.6);
    EXPECT_NEAR(during.y - still.y, 0.0, 0.2);
    EXPECT_GT(during.varianceX, still.varianceX + 1.0) << "trailed along X";
    EXPECT_NEAR(during.varianceY, still.varianceY, 0.5);
    EXPECT_NEAR(after.x - still.x, 5.0, 0.2);
    EXPECT_NEAR(after.varianceX, still.varianceX, 0.5) << "round again";
}

// The root mean square radius of a star's light within `reach` pixels of its centre, above the sky measured on
// the ring just outside.
double starRadius(const std::vector<std::uint8_t> &image, int w, int h, Centroid centre, double reach) {
    double skySum = 0, skyCount = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double r = std::hypot(x - centre.x, y - centre.y);
            if (r >= reach && r < reach + 6) skySum += image[y * w + x], ++skyCount;
        }
    const double sky = skySum / skyCount;
    double sum = 0, srr = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double dx = x - centre.x, dy = y - centre.y;
            if (dx * dx + dy * dy >= reach * reach) continue;
            const double v = image[y * w + x] - sky;
            sum += v, srr += v * (dx * dx + dy * dy);
        }
    return std::sqrt(srr / sum);
}

// Racking the focuser out spreads each star into a wider disc of the same light: the measured width grows with
// the defocus. In focus the root mean square radius is the seeing's, sqrt(2) sigma = 1.84 pixels; a flat disc
// of radius R adds R * R / 2 to its square.
TEST_F(ExposureSky, DefocusWidensEveryStar) {
    SetGain(8, 8, 8, 0);
    std::vector<std::uint8_t> image = takeFrame(2048, 1536, 300);
    const Centroid star = brightestStar(image, 2048, 1536, median(image));
    constexpr int SIDE = 64;
    const int left = std::clamp(static_cast<int>(star.x) - SIDE / 2, 0, 2048 - SIDE) & ~1;
    const int top = std::clamp(static_cast<int>(star.y) - SIDE / 2, 0, 1536 - SIDE);
    const Centroid centre{star.x - left, star.y - top};
    struct Case {
        double defocus;
        unsigned exposureMs; // the wider, the fainter each pixel: longer frames keep the light clear of the noise
    };
    const Case cases[] = {{0, 300}, {6, 1500}, {12, 4000}};
    double previous = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "defocus " << c.defocus);
        ksim_set_defocus(c.defocus);
        image = takeFrame(SIDE, SIDE, c.exposureMs, left, top);
        const double radius = starRadius(image, SIDE, SIDE, centre, c.defocus + 6);
        const double expected = std::sqrt(2 * 1.3 * 1.3 + c.defocus * c.defocus / 2);
        EXPECT_NEAR(radius, expected, 0.15 * expected);
        if (c.defocus > 0) {
            EXPECT_GT(radius, previous + 2.0);
        }
        previous = radius;
    }
    // The fault sets the same focus in whole pixels.
    ksim_set_fault("defocus", 12);
    image = takeFrame(SIDE, SIDE, 4000, left, top);
    EXPECT_NEAR(starRadius(image, SIDE, SIDE, centre, 18), previous, 1.0);
}

} // namespace
} // namespace korvelux::test
