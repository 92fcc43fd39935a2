// ra_kalman_test.cpp: the RA Kalman algorithm's filtered rate, noise and moves on scripted offsets, and closed on a
// scripted mount against a drift, a periodic error, a step and noise, beside the trend algorithm.
#include "closed_loop.h"
#include "guide_algorithms.h"
#include "ra_kalman.h"
#include "scripted_mount.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <random>

namespace korvelux::guider::test {
namespace {

TEST(RaKalman, LearnsAConstantRateAndSendsItsMotionUntilTheNextFrame) {
    RaKalman k;
    const KalmanSettings settings{1e-7, 0.5};
    double move = 0;
    // A star moving 0.1 px/s, measured every 2 s, with nothing sent and no noise.
    for (int frame = 0; frame < 40; ++frame)
        move = k.move(0.1 * 2 * frame, 2.0 * frame, settings);
    EXPECT_NEAR(k.rate(), 0.1, 1e-3);
    // 0.2 px until the next frame, and half the present 7.8 px (the filter stands on the line by now).
    EXPECT_NEAR(move, 0.2 + 0.5 * 7.8, 0.01);
}

TEST(RaKalman, CountsTheMovesSentAsTheMountsOwnMotionAndCorrectsAMovedLockWhole) {
    // Every move sent takes the star back by that much: the offsets stay at 0 while the mount runs 0.1 px/s.
    RaKalman k;
    for (int frame = 0; frame < 40; ++frame) {
        k.move(0, 2.0 * frame, {});
        k.sent(0.2);
    }
    EXPECT_NEAR(k.rate(), 0.1, 1e-3);
    // A dither moves the lock by 3 px: the star is 3 px off it, corrected whole at once, the rate kept.
    k.lockMoved(3.0);
    const double move = k.move(-3.0, 80.0, {});
    EXPECT_NEAR(move, 0.2 - 3.0, 0.01);
    EXPECT_NEAR(k.rate(), 0.1, 1e-3);
}

TEST(RaKalman, MeasuresTheFramesNoiseAndTakesAStepWhole) {
    RaKalman k;
    std::mt19937 random(3);
    std::normal_distribution<double> jitter(0, 0.2);
    for (int frame = 0; frame < 200; ++frame)
        k.move(jitter(random), 2.0 * frame, {});
    EXPECT_NEAR(k.noise(), 0.2, 0.04);
    // Under noise only half of the filtered offset goes back, and the filtered offset is small.
    EXPECT_LT(std::fabs(k.move(0.3, 400, {})), 0.15);
    // Twenty noises away is no jitter: corrected whole.
    EXPECT_NEAR(k.move(4.0, 402, {}), 4.0, 0.1);
}

struct KalmanCase {
    const char *name;
    std::function<Point(double)> disturbance;
    double noise;
    double maxGuidedRms; // pixels, of the true RA position after the first minute
    bool beatsTrend;     // held closer than the trend's line holds it
};

double guidedRms(const KalmanCase &c, RaAlgorithm algorithm) { return guidedRaRms(c.disturbance, c.noise, algorithm); }

class KalmanAgainstMotion : public testing::TestWithParam<KalmanCase> {};

TEST_P(KalmanAgainstMotion, HoldsTheStarNearTheLock) {
    const double kalman = guidedRms(GetParam(), RaAlgorithm::Kalman);
    EXPECT_LT(kalman, GetParam().maxGuidedRms);
    if (GetParam().beatsTrend) {
        EXPECT_LT(kalman, guidedRms(GetParam(), RaAlgorithm::Trend));
    }
}

// A constant rate is followed to within a pulse's rounding. The worm's 8 px periodic error (its rate changing by up
// to 0.0014 px/s each second) is followed to a few hundredths of a pixel, closer than the trend's line, which trails
// a changing rate. With centroid noise of 0.2 px about 0.6 of it reaches the star (half the filtered offset goes
// back, as the trend sends back 0.4 of the offset): no better than the trend on noise alone, but so under the
// periodic error too. A step of 3 px is taken out at once.
INSTANTIATE_TEST_SUITE_P(Motions, KalmanAgainstMotion,
                         testing::Values(KalmanCase{"constantRate",
                                                    [](double t) {
                                                        return Point{0.05 * t, 0};
                                                    },
                                                    0, 0.02, false},
                                         KalmanCase{"constantRateWithNoise",
                                                    [](double t) {
                                                        return Point{0.05 * t, 0};
                                                    },
                                                    0.2, 0.14, false},
                                         KalmanCase{"periodicError",
                                                    [](double t) {
                                                        return Point{8 * std::sin(2 * std::numbers::pi * t / 480), 0};
                                                    },
                                                    0, 0.05, true},
                                         KalmanCase{"periodicErrorWithNoise",
                                                    [](double t) {
                                                        return Point{8 * std::sin(2 * std::numbers::pi * t / 480), 0};
                                                    },
                                                    0.2, 0.14, true},
                                         KalmanCase{"stepWithNoise",
                                                    [](double t) {
                                                        return Point{t > 200 ? 3.0 : 0.0, 0};
                                                    },
                                                    0.2, 0.22, false},
                                         KalmanCase{"noise", [](double) { return Point{}; }, 0.2, 0.14, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RaKalman, AggressionParameterIsTheKalmansWhenItIsInUse) {
    GuideAlgorithms a;
    a.ra.algorithm = RaAlgorithm::Kalman;
    EXPECT_TRUE(a.setParameter("ra", "Aggression", 0.3));
    EXPECT_DOUBLE_EQ(a.ra.kalman.aggression, 0.3);
    EXPECT_DOUBLE_EQ(*a.parameter("ra", "Aggression"), 0.3);
    EXPECT_EQ(raAlgorithmNamed("Kalman"), RaAlgorithm::Kalman);
    EXPECT_EQ(raAlgorithmName(RaAlgorithm::Kalman), "Kalman");
}

} // namespace
} // namespace korvelux::guider::test
