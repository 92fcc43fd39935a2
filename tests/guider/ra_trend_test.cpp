// ra_trend_test.cpp: the RA trend algorithm's fitted rate and moves, on scripted offsets and closed on a scripted
// mount against a drift, a periodic error and noise.
#include "closed_loop.h"
#include "guide_algorithms.h"
#include "ra_trend.h"
#include "scripted_mount.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

namespace korvelux::guider::test {
namespace {

TEST(RaTrend, FitsTheRateOfTheOffsetsAndSendsItsMotionUntilTheNextFrame) {
    RaTrend trend;
    const TrendSettings settings{6, 0.5};
    double move = 0;
    // A star moving 0.1 px/s, measured every 2 s, with nothing sent: the line is exact.
    for (int frame = 0; frame < 8; ++frame)
        move = trend.move(0.1 * 2 * frame, 2.0 * frame, settings, 0.5);
    EXPECT_NEAR(trend.rate(), 0.1, 1e-12);
    // 0.2 px until the next frame, and half the present 1.4 px.
    EXPECT_NEAR(move, 0.2 + 0.7, 1e-12);
}

TEST(RaTrend, CountsTheMovesSentAsTheMountsOwnMotion) {
    // Every move sent takes the star back by that much: the offsets stay at 0.5 while the mount runs 0.1 px/s.
    RaTrend trend;
    for (int frame = 0; frame < 8; ++frame) {
        trend.move(0.5, 2.0 * frame, {}, 0);
        trend.sent(0.2);
    }
    EXPECT_NEAR(trend.rate(), 0.1, 1e-12);
    // A dither moves every offset by the same amount: the rate is kept.
    trend.lockMoved(3.0);
    trend.move(-2.5, 16.0, {}, 0);
    EXPECT_NEAR(trend.rate(), 0.1, 1e-12);
}

TEST(RaTrend, SendsNoPredictionBeforeEnoughFramesNorTheOffsetBelowMinMove) {
    RaTrend trend;
    EXPECT_DOUBLE_EQ(trend.move(0.1, 0, {12, 0.4}, 0.15), 0.0);
    EXPECT_DOUBLE_EQ(trend.move(1.0, 2, {12, 0.4}, 0.15), 0.4);
    EXPECT_DOUBLE_EQ(trend.rate(), 0.0);
}

struct TrendCase {
    const char *name;
    std::function<Point(double)> disturbance;
    double noise;
    double maxGuidedRms; // pixels, of the true RA position after the first minute
};

double guidedRms(const TrendCase &c, unsigned *pulses = nullptr) {
    return guidedRaRms(c.disturbance, c.noise, RaAlgorithm::Trend, pulses);
}

class TrendAgainstMotion : public testing::TestWithParam<TrendCase> {};

TEST_P(TrendAgainstMotion, HoldsTheStarNearTheLock) { EXPECT_LT(guidedRms(GetParam()), GetParam().maxGuidedRms); }

// A constant rate is followed to within a pulse's rounding once fitted, and with centroid noise of 0.2 px to the
// noise's own level or below (a part of 0.4 of each frame's jitter is sent back). Under the worm's 8 px periodic
// error the line over 12 frames trails the rate by the acceleration times 11 s (at most 0.015 px/s, 0.03 px a
// frame), which the offset's part of 0.4 holds to at most 0.075 px.
INSTANTIATE_TEST_SUITE_P(Motions, TrendAgainstMotion,
                         testing::Values(TrendCase{"constantRate",
                                                   [](double t) {
                                                       return Point{0.05 * t, 0};
                                                   },
                                                   0, 0.02},
                                         TrendCase{"constantRateWithNoise",
                                                   [](double t) {
                                                       return Point{0.05 * t, 0};
                                                   },
                                                   0.2, 0.15},
                                         TrendCase{"periodicError",
                                                   [](double t) {
                                                       return Point{8 * std::sin(2 * std::numbers::pi * t / 480), 0};
                                                   },
                                                   0, 0.075},
                                         TrendCase{"periodicErrorWithNoise",
                                                   [](double t) {
                                                       return Point{8 * std::sin(2 * std::numbers::pi * t / 480), 0};
                                                   },
                                                   0.2, 0.16}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RaTrend, LeavesAStillStarNearlyAloneUnderNoise) {
    // Noise alone: the fitted rate is near zero and only a part of the jitter is sent back, so the star itself
    // moves by well under the jitter.
    EXPECT_LT(guidedRms({"noise", [](double) { return Point{}; }, 0.2, 0.12}), 0.12);
}

} // namespace
} // namespace korvelux::guider::test
