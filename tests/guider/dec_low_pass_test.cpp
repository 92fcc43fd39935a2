// dec_low_pass_test.cpp: the Dec low-pass algorithm's average, jitter and minimum move, on scripted offsets and
// closed on a scripted mount against noise, a drift and a step.
#include "closed_loop.h"
#include "dec_low_pass.h"
#include "guide_algorithms.h"
#include "scripted_mount.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <random>

namespace korvelux::guider::test {
namespace {

TEST(DecLowPass, AveragesTheOffsetsAsTheyStandAfterTheMovesSent) {
    DecLowPass f;
    const LowPassSettings settings{4, 2.5};
    EXPECT_DOUBLE_EQ(f.add(1.0, settings), 1.0);
    EXPECT_DOUBLE_EQ(f.add(2.0, settings), 1.5);
    // A move of 1 px takes both kept offsets back by it: 0 and 1, then a new frame at 1.
    f.sent(1.0);
    EXPECT_DOUBLE_EQ(f.add(1.0, settings), 2.0 / 3);
    f.lockMoved(-3.0);
    EXPECT_DOUBLE_EQ(f.add(4.0, settings), (3 + 4 + 4 + 4) / 4.0);
}

TEST(DecLowPass, MeasuresTheJitterAndAsksTheAverageToStandBeyondIt) {
    DecLowPass f;
    const LowPassSettings settings{8, 2.5};
    std::mt19937 random(3);
    std::normal_distribution<double> jitter(0, 0.3);
    for (int i = 0; i < 400; ++i)
        f.add(jitter(random), settings);
    EXPECT_NEAR(f.noise(), 0.3, 0.06);
    // 2.5 standard deviations of an average of 8.
    EXPECT_NEAR(f.minMove(settings), 2.5 * f.noise() / std::sqrt(8.0), 1e-12);
}

TEST(DecLowPass, HoldsAFarFrameAsideUntilTheNextShowsAStep) {
    const LowPassSettings settings{8, 2.5};
    const auto steady = [&] {
        DecLowPass f;
        for (int i = 0; i < 20; ++i)
            f.add(i % 2 ? 0.1 : -0.1, settings);
        return f;
    };
    // Forty times the jitter away: one frame is held aside (a wrong measurement would cross the backlash twice),
    // the next on the same side makes it a step, and the average is theirs alone, not an eighth of them.
    DecLowPass step = steady();
    EXPECT_NEAR(step.add(4.0, settings), 0.0, 0.1);
    EXPECT_DOUBLE_EQ(step.add(4.2, settings), 4.1);
    // The next frame back with the others: the far one was never averaged.
    DecLowPass glitch = steady();
    EXPECT_NEAR(glitch.add(4.0, settings), 0.0, 0.1);
    EXPECT_NEAR(glitch.add(0.1, settings), 0.025, 1e-9);
}

struct DecRun {
    double rms = 0; // pixels, of the true Dec position after the first minute
    unsigned pulses = 0;
};

DecRun guideDec(DecAlgorithm algorithm, std::function<Point(double)> disturbance, double noise, double backlashMs = 0) {
    ScriptedMount mount;
    mount.disturbance = std::move(disturbance);
    mount.noise = noise;
    mount.backlashMs = backlashMs;
    GuideAlgorithms a;
    a.dec.algorithm = algorithm;
    // RA's pulses move the star along x alone, so they change nothing of Dec's.
    const ClosedLoopRun run = guideClosedLoop(mount, a);
    return {run.rms.y, run.decPulses};
}

TEST(DecLowPass, WhiteNoiseAloneGivesAlmostNoPulses) {
    const auto still = [](double) { return Point{}; };
    const DecRun lowPass = guideDec(DecAlgorithm::LowPass, still, 0.25);
    const DecRun resist = guideDec(DecAlgorithm::ResistSwitch, still, 0.25);
    // Resist switch chases every frame beyond its minimum move; the average stays within its own jitter.
    EXPECT_LE(lowPass.pulses, 15u) << "resist switch: " << resist.pulses;
    EXPECT_GT(resist.pulses, 50u);
    EXPECT_LT(lowPass.rms, 0.15) << lowPass.pulses;
    EXPECT_LT(lowPass.rms, resist.rms / 2);
}

struct DecCase {
    const char *name;
    std::function<Point(double)> disturbance;
    double noise, backlashMs;
    double maxRms; // pixels
};

class LowPassAgainstMotion : public testing::TestWithParam<DecCase> {};

TEST_P(LowPassAgainstMotion, HoldsTheStarNearTheLock) {
    const DecCase &c = GetParam();
    EXPECT_LT(guideDec(DecAlgorithm::LowPass, c.disturbance, c.noise, c.backlashMs).rms, c.maxRms);
}

// A drift of 0.01 px/s (0.02 px a frame) is followed within the minimum move of 0.15 px plus the average's lag of
// 3.5 frames (0.07 px), or within the noise's threshold (about 2.5 x 0.25 / sqrt 8 px) plus that lag; a step of
// 3 px is taken out once the next frame shows it is one (a single frame so far out waits: it may be a wrong
// measurement), through 400 ms of backlash too.
INSTANTIATE_TEST_SUITE_P(Motions, LowPassAgainstMotion,
                         testing::Values(DecCase{"drift",
                                                 [](double t) {
                                                     return Point{0, 0.01 * t};
                                                 },
                                                 0, 0, 0.15},
                                         DecCase{"driftWithNoise",
                                                 [](double t) {
                                                     return Point{0, 0.01 * t};
                                                 },
                                                 0.25, 0, 0.2},
                                         DecCase{"stepWithBacklash",
                                                 [](double t) {
                                                     return t < 100 ? Point{} : Point{0, -3};
                                                 },
                                                 0.1, 400, 0.42}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace korvelux::guider::test
