// guide_algorithms_test.cpp: the RA and Dec algorithms alone, and closed on a scripted mount against periodic
// error, a step, Dec backlash and noise.
#include "guide_algorithms.h"
#include "scripted_mount.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace korvelux::guider::test {
namespace {

// The per-frame algorithms: RA hysteresis and Dec resist switch.
GuideAlgorithms perFrame() {
    GuideAlgorithms a;
    a.ra.algorithm = RaAlgorithm::Hysteresis;
    a.dec.algorithm = DecAlgorithm::ResistSwitch;
    return a;
}

Calibration squareCalibration(double rate = 0.005) {
    Calibration c;
    c.raAngle = 0;
    c.decAngle = std::numbers::pi / 2;
    c.raRate = c.decRate = rate;
    return c;
}

TEST(GuideAlgorithms, PulsesAgainstTheErrorAtTheCalibratedRate) {
    GuideAlgorithms a = perFrame();
    a.ra.hysteresis = 0;
    a.ra.aggression = 1;
    const Correction c = a.correct({2.0, -1.0}, squareCalibration());
    // Displaced towards West by 2 px: East for 2 / 0.005 ms. Displaced South by 1 px: North for 200 ms.
    EXPECT_EQ(c.ra.direction, GuideDirection::East);
    EXPECT_EQ(c.ra.ms, 400u);
    EXPECT_EQ(c.dec.direction, GuideDirection::North);
    EXPECT_EQ(c.dec.ms, 200u);
    EXPECT_DOUBLE_EQ(c.ra.rawDistance, 2.0);
}

TEST(GuideAlgorithms, LeavesMovesBelowMinMoveAndHoldsLongOnesToTheMaximum) {
    GuideAlgorithms a = perFrame();
    a.ra.minMove = a.dec.minMove = 0.3;
    a.ra.maxPulseMs = a.dec.maxPulseMs = 1000;
    Correction c = a.correct({0.2, -0.25}, squareCalibration());
    EXPECT_EQ(c.ra.ms, 0u);
    EXPECT_EQ(c.dec.ms, 0u);
    c = a.correct({50, 50}, squareCalibration());
    EXPECT_EQ(c.ra.ms, 1000u);
    EXPECT_TRUE(c.ra.limited);
    EXPECT_EQ(c.dec.ms, 1000u);
    EXPECT_TRUE(c.dec.limited);
}

TEST(GuideAlgorithms, HysteresisBlendsInTheLastMove) {
    GuideAlgorithms a = perFrame();
    a.ra.hysteresis = 0.5;
    a.ra.aggression = 1.0;
    a.ra.minMove = 0;
    EXPECT_DOUBLE_EQ(a.correct({2.0, 0}, squareCalibration()).ra.guideDistance, 1.0);
    EXPECT_DOUBLE_EQ(a.correct({2.0, 0}, squareCalibration()).ra.guideDistance, 1.5);
    a.reset();
    EXPECT_DOUBLE_EQ(a.correct({2.0, 0}, squareCalibration()).ra.guideDistance, 1.0);
}

TEST(GuideAlgorithms, DecResistsASwitchUntilTheErrorStaysOnTheOtherSide) {
    GuideAlgorithms a = perFrame();
    a.dec.minMove = 0.1;
    EXPECT_EQ(a.correct({0, 1.0}, squareCalibration()).dec.direction, GuideDirection::South);
    // One frame on the other side is noise; the third in a row is a trend.
    EXPECT_EQ(a.correct({0, -0.5}, squareCalibration()).dec.ms, 0u);
    EXPECT_EQ(a.correct({0, -0.5}, squareCalibration()).dec.ms, 0u);
    const AxisPulse third = a.correct({0, -0.5}, squareCalibration()).dec;
    EXPECT_EQ(third.direction, GuideDirection::North);
    EXPECT_EQ(third.ms, 100u);
}

struct ModeCase {
    DecMode mode;
    double error;
    bool pulses;
};

TEST(GuideAlgorithms, DecModeAllowsOnlyTheDirectionsItNames) {
    for (const ModeCase c : {ModeCase{DecMode::Off, 1.0, false}, ModeCase{DecMode::Off, -1.0, false},
                             ModeCase{DecMode::Auto, 1.0, true}, ModeCase{DecMode::Auto, -1.0, true},
                             ModeCase{DecMode::North, -1.0, true}, ModeCase{DecMode::North, 1.0, false},
                             ModeCase{DecMode::South, 1.0, true}, ModeCase{DecMode::South, -1.0, false}}) {
        GuideAlgorithms a = perFrame();
        a.dec.mode = c.mode;
        EXPECT_EQ(a.correct({0, c.error}, squareCalibration()).dec.ms > 0, c.pulses)
            << decModeName(c.mode) << " error " << c.error;
    }
}

TEST(GuideAlgorithms, ParametersByNameAreCheckedAndKept) {
    GuideAlgorithms a = perFrame();
    EXPECT_TRUE(a.setParameter("ra", "Aggression", 0.5));
    EXPECT_DOUBLE_EQ(*a.parameter("ra", "Aggression"), 0.5);
    EXPECT_FALSE(a.setParameter("ra", "Aggression", 2.0));
    EXPECT_FALSE(a.setParameter("dec", "Hysteresis", 0.1));
    EXPECT_FALSE(a.setParameter("ra", "MinMove", std::nan("")));
    EXPECT_FALSE(a.parameter("z", "MinMove"));
    EXPECT_EQ(GuideAlgorithms::parameterNames("dec").size(), 3u);
    // RA's aggression is the one of the algorithm in use.
    GuideAlgorithms trend;
    trend.ra.algorithm = RaAlgorithm::Trend;
    EXPECT_TRUE(trend.setParameter("ra", "Aggression", 0.3));
    EXPECT_DOUBLE_EQ(trend.ra.trend.aggression, 0.3);
    EXPECT_DOUBLE_EQ(*trend.parameter("ra", "Aggression"), 0.3);
}

// ---- closed on a scripted mount ----

struct MotionCase {
    const char *name;
    std::function<Point(double)> disturbance;
    double backlashMs;
    double noise;
    double maxGuidedRms;        // pixels, of the true position after the first minute
    double minImprovement;      // unguided RMS over guided
    bool rateFollowing = false; // the trend and low-pass algorithms; otherwise the per-frame ones
};

double rmsOf(const std::vector<Point> &points) {
    double sum = 0;
    for (const Point p : points)
        sum += p.x * p.x + p.y * p.y;
    return points.empty() ? 0 : std::sqrt(sum / points.size());
}

// Guides two-second frames for ten minutes and returns the true position's RMS from the lock, from the second
// minute on; unguided, the same for the disturbance alone.
std::pair<double, double> guidedAndUnguided(const MotionCase &c) {
    ScriptedMount mount;
    mount.disturbance = c.disturbance;
    mount.backlashMs = c.backlashMs;
    mount.noise = c.noise;
    GuideAlgorithms a = perFrame();
    if (c.rateFollowing) {
        a.ra.algorithm = RaAlgorithm::Trend;
        a.dec.algorithm = DecAlgorithm::LowPass;
    }
    const Calibration cal = squareCalibration();
    std::vector<Point> guided, unguided;
    const Point lock = mount.star();
    for (int frame = 0; frame < 300; ++frame) {
        mount.advance(2.0);
        const Point star = mount.star();
        const Correction c2 = a.correct(cal.split(star - lock), cal, mount.seconds());
        if (c2.ra.ms) mount.pulse(c2.ra.direction, c2.ra.ms);
        if (c2.dec.ms) mount.pulse(c2.dec.direction, c2.dec.ms);
        if (mount.seconds() >= 60) {
            guided.push_back(mount.trueStar() - lock);
            unguided.push_back(c.disturbance(mount.seconds()) - c.disturbance(0));
        }
    }
    return {rmsOf(guided), rmsOf(unguided)};
}

class GuidingAgainstMotion : public testing::TestWithParam<MotionCase> {};

TEST_P(GuidingAgainstMotion, HoldsTheStarNearTheLock) {
    const auto [guided, unguided] = guidedAndUnguided(GetParam());
    EXPECT_LT(guided, GetParam().maxGuidedRms) << "unguided " << unguided;
    EXPECT_GT(unguided / guided, GetParam().minImprovement) << "guided " << guided << ", unguided " << unguided;
}

// A periodic error of 8 px peak over a 480 s worm period, a drift in Dec, a step of 3 px (a gust), noise.
const auto periodic = [](double t) { return Point{8 * std::sin(2 * std::numbers::pi * t / 480), 0}; };
const auto drift = [](double t) { return Point{0, 0.01 * t}; };
const auto step = [](double t) { return t < 100 ? Point{} : Point{3, -3}; };
const auto both = [](double t) { return Point{8 * std::sin(2 * std::numbers::pi * t / 480), 0.01 * t}; };

INSTANTIATE_TEST_SUITE_P(
    Motions, GuidingAgainstMotion,
    testing::Values(MotionCase{"periodicError", periodic, 0, 0, 0.25, 10}, MotionCase{"decDrift", drift, 0, 0, 0.3, 10},
                    MotionCase{"step", step, 0, 0, 0.35, 5},
                    MotionCase{"decBacklashUnderDrift", both, 2000, 0, 0.35, 10},
                    MotionCase{"noisyCentroids", both, 800, 0.15, 0.45, 8},
                    MotionCase{"periodicErrorFollowingRate", periodic, 0, 0, 0.25, 10, true},
                    MotionCase{"decDriftFollowingRate", drift, 0, 0, 0.3, 10, true},
                    // Dec's low-pass waits one frame to tell the step from a wrong measurement.
                    MotionCase{"stepFollowingRate", step, 0, 0, 0.4, 5, true},
                    MotionCase{"decBacklashUnderDriftFollowingRate", both, 2000, 0, 0.35, 10, true},
                    MotionCase{"noisyCentroidsFollowingRate", both, 800, 0.15, 0.45, 8, true}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace korvelux::guider::test
