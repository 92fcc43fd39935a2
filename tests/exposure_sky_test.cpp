// exposure_sky_test.cpp: frames of the simulated star field: sky level, exposure and gain, guide moves.
#include "support/exposure_fixture.h"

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
    static std::vector<std::uint8_t> takeFrame(unsigned w, unsigned h, unsigned exposureMs) {
        SetFrame(0, 0, w, h);
        SetBinning(1);
        SetExpoTime(exposureMs);
        Exposure(nullptr);
        // Copied because the next exposure overwrites rawBuffer. At binning 1 the compact image is
        // exactly w x h bytes.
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
    // 6 ADU of bias, 30 ADU per second of sky at gain code 8 (unit gain).
    struct Case {
        unsigned exposureMs, gainCode, expectedMedian;
    };
    // Only the sky part scales: 100 ms gives 6 + 3 = 9, and 1000 ms at code 16 gives 6 + 30 x 2 =
    // 66, with the bias not doubled.
    const Case cases[] = {{100, 8, 9}, {1000, 8, 36}, {1000, 16, 66}, {4000, 8, 126}};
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

TEST_F(ExposureSky, GuidePulsesMoveTheFieldByTheirDirectionAndDuration) {
    // 0.005 pixels per ms: 1000 ms is 5 pixels.
    struct Case {
        unsigned direction;
        int durationMs;
        double dx, dy;
    };
    // Direction bits can be combined: 0x2 | 0x4 for 600 ms moves both axes by 600 x 0.005 = 3
    // pixels.
    const Case cases[] = {{0x1, 1000, 5, 0}, {0x8, 400, 0, -2}, {0x2 | 0x4, 600, -3, 3}};
    SetGain(8, 8, 8, 0);
    // Find the brightest star once, then follow it in a small window.
    std::vector<std::uint8_t> image = takeFrame(2048, 1536, 20);
    const Centroid found = brightestStar(image, 2048, 1536, median(image));
    constexpr int SIDE = 128;
    // The clamp keeps the window on the sensor and the mask makes its left edge even: a star at
    // column 1001 gives 937, then 936.
    const int left = std::clamp(static_cast<int>(found.x) - SIDE / 2, 0, 2048 - SIDE) & ~1;
    const int top = std::clamp(static_cast<int>(found.y) - SIDE / 2, 0, 1536 - SIDE);
    const auto frameAroundStar = [&] {
        // Binning is not set here; it stays at 1 from the takeFrame call above.
        SetFrame(left, top, SIDE, SIDE);
        SetExpoTime(20);
        Exposure(nullptr);
        return std::vector<std::uint8_t>(rawBuffer(), rawBuffer() + SIDE * SIDE);
    };
    image = frameAroundStar();
    Centroid before = brightestStar(image, SIDE, SIDE, median(image));
    // Window coordinates plus the window's origin must give the full-frame position, or a
    // different star was picked.
    EXPECT_NEAR(before.x + left, found.x, 0.3);
    EXPECT_NEAR(before.y + top, found.y, 0.3);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "direction " << c.direction << " for " << c.durationMs << " ms");
        ASSERT_EQ(GuideCommand(c.direction, c.durationMs), 0);
        image = frameAroundStar();
        // Searching around the predicted place keeps other stars out. The search reaches 12 pixels
        // and the largest move is 5, so a star that failed to move is still in range and shows up
        // as a wrong offset below.
        const Centroid after =
            brightestStar(image, SIDE, SIDE, median(image), static_cast<int>(std::lround(before.x + c.dx)),
                          static_cast<int>(std::lround(before.y + c.dy)));
        EXPECT_NEAR(after.x - before.x, c.dx, 0.3);
        EXPECT_NEAR(after.y - before.y, c.dy, 0.3);
        // Moves add up while the window stays put: the offsets from the start are (5, 0), (5, -2)
        // and (2, 1).
        before = after;
    }
}

} // namespace
} // namespace korvelux::test
