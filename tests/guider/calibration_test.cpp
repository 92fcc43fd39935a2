// calibration_test.cpp: a calibration run against mounts of known axes, rates and backlash, and the kept
// calibrations' reuse.
#include "calibration.h"
#include "scripted_mount.h"

#include <gtest/gtest.h>

#include <numbers>

namespace korvelux::guider::test {
namespace {

constexpr double DEGREE = std::numbers::pi / 180.0;

// Plays the guider's part: each frame hands the measured star to the run and sends the mount the
// pulse it asks for. A pulse of 0 ms means that the run is over, whether done or failed. The frame
// limit stops a run that would never end, so callers check the phase before using the result.
CalibrationRun runAgainst(ScriptedMount &mount, CalibrationSettings settings = {}, unsigned maxFrames = 400) {
    CalibrationRun run(settings, 1, 10.0);
    for (unsigned frame = 0; frame < maxFrames; ++frame) {
        const auto step = run.next(mount.star());
        if (step.ms == 0) break;
        mount.pulse(step.direction, step.ms);
    }
    return run;
}

// Angles are in degrees and are converted in the test; rates are in pixels per millisecond, so
// 0.005 moves the star 5 px in a second.
struct MountCase {
    const char *name;
    double raAngle, decAngle, raRate, decRate, backlashMs, noise;
};

class CalibrationAgainstMount : public testing::TestWithParam<MountCase> {};

TEST_P(CalibrationAgainstMount, FindsTheAxesAnglesAndRates) {
    const MountCase &c = GetParam();
    ScriptedMount mount;
    mount.raAngle = c.raAngle * DEGREE;
    mount.decAngle = c.decAngle * DEGREE;
    mount.raRate = c.raRate;
    mount.decRate = c.decRate;
    mount.backlashMs = c.backlashMs;
    mount.noise = c.noise;
    const Point start = mount.trueStar();
    const CalibrationRun run = runAgainst(mount);
    ASSERT_EQ(run.phase(), CalibrationRun::Phase::Done) << run.failure();
    const Calibration &cal = *run.result();
    // The remainder brings the difference to within half a turn of zero, so that an angle found as
    // 300 degrees matches a mount set to -60.
    EXPECT_NEAR(std::remainder(cal.raAngle - mount.raAngle, 2 * std::numbers::pi), 0, 1.5 * DEGREE);
    EXPECT_NEAR(std::remainder(cal.decAngle - mount.decAngle, 2 * std::numbers::pi), 0, 1.5 * DEGREE);
    EXPECT_NEAR(cal.raRate / c.raRate, 1.0, 0.04);
    EXPECT_NEAR(cal.decRate / c.decRate, 1.0, 0.04);
    EXPECT_EQ(cal.declination, 10.0);
    // The return legs bring the star back near where it started: the backlash taken up is all that stays.
    EXPECT_LT((mount.trueStar() - start).length(), 4.0 + c.backlashMs * c.decRate);
}

INSTANTIATE_TEST_SUITE_P(Mounts, CalibrationAgainstMount,
                         testing::Values(MountCase{"square", 0, 90, 0.005, 0.005, 0, 0},
                                         MountCase{"rotated", 37, 127, 0.005, 0.005, 0, 0},
                                         MountCase{"mirrored", 200, 110, 0.004, 0.006, 0, 0},
                                         MountCase{"decBacklash", 10, 100, 0.005, 0.005, 1500, 0},
                                         MountCase{"noisy", -60, 30, 0.005, 0.005, 600, 0.1}),
                         [](const auto &info) { return std::string(info.param.name); });

// With no movement in RA there is no rate to measure. The run has to give up by itself within the
// frame limit, name the axis and leave no result.
TEST(CalibrationRun, FailsWhenTheMountDoesNotMove) {
    ScriptedMount mount;
    mount.raRate = 0;
    const CalibrationRun run = runAgainst(mount);
    EXPECT_EQ(run.phase(), CalibrationRun::Phase::Failed);
    EXPECT_NE(run.failure().find("RA calibration failed"), std::string::npos) << run.failure();
    EXPECT_FALSE(run.result());
}

// The RA axis works here, so the run gets as far as Dec. A billion milliseconds is more than
// eleven days of pulses, so the star never starts to move in Dec and the run must stop trying by
// itself.
TEST(CalibrationRun, FailsWhenTheDecBacklashNeverClears) {
    ScriptedMount mount;
    mount.backlashMs = 1e9;
    const CalibrationRun run = runAgainst(mount);
    EXPECT_EQ(run.phase(), CalibrationRun::Phase::Failed);
    EXPECT_NE(run.failure().find("backlash"), std::string::npos) << run.failure();
}

// A moderate skew still gives a usable calibration along with a warning, whereas a large one is
// taken as a failed measurement. The two cases lie on either side of the limit.
TEST(CalibrationRun, WarnsOfAxesOffSquareAndFailsFarOff) {
    ScriptedMount skewed;
    skewed.decAngle = 75 * DEGREE; // 15 degrees off square
    const CalibrationRun warned = runAgainst(skewed);
    ASSERT_EQ(warned.phase(), CalibrationRun::Phase::Done);
    EXPECT_NEAR(warned.result()->orthogonalityError, 15, 1.5);
    EXPECT_NE(warned.warning().find("from square"), std::string::npos);

    ScriptedMount broken;
    broken.decAngle = 40 * DEGREE; // 50 degrees off
    EXPECT_EQ(runAgainst(broken).phase(), CalibrationRun::Phase::Failed);
}

// The axes stand 80 degrees apart, not 90, so the offsets have to be solved for both axes
// together. Joining them again must give the same point, the origin included.
TEST(Calibration, SplitAndJoinAreInverseOnSkewedAxes) {
    Calibration c;
    c.raAngle = 20 * DEGREE;
    c.decAngle = 100 * DEGREE;
    for (const Point p : {Point{3, -4}, Point{0, 0}, Point{-7.5, 0.25}}) {
        const AxisOffset a = c.split(p);
        const Point back = c.join(a);
        EXPECT_NEAR(back.x, p.x, 1e-9);
        EXPECT_NEAR(back.y, p.y, 1e-9);
    }
    // Two pixels exactly along RA must give no Dec part. Projecting onto the Dec axis instead
    // would read 2 x cos 80, about 0.35 px.
    const AxisOffset along = c.split(Point{std::cos(c.raAngle), std::sin(c.raAngle)} * 2.0);
    EXPECT_NEAR(along.ra, 2.0, 1e-9);
    EXPECT_NEAR(along.dec, 0.0, 1e-9);
}

TEST(CalibrationStore, KeepsOnePerBinningAndRescalesForDeclination) {
    CalibrationStore store;
    Calibration c;
    c.raRate = 0.005;
    c.decRate = 0.004;
    c.binning = 1;
    c.declination = 0.0;
    store.keep(c);
    // The same binning, nearby: the RA rate follows cos(dec).
    const auto at15 = store.usableFor(1, 15.0);
    ASSERT_TRUE(at15);
    // Measured at declination 0, where the cosine is 1, the rate becomes 0.005 x cos 15, about
    // 0.00483. The Dec rate does not depend on declination and stays as it was.
    EXPECT_NEAR(at15->raRate, 0.005 * std::cos(15 * DEGREE), 1e-12);
    EXPECT_DOUBLE_EQ(at15->decRate, 0.004);
    // Far in declination: calibrate again.
    EXPECT_FALSE(store.usableFor(1, 45.0));
    // Unknown declination: reused as measured.
    EXPECT_DOUBLE_EQ(store.usableFor(1, std::nullopt)->raRate, 0.005);
    // Another binning is not this one.
    EXPECT_FALSE(store.usableFor(2, 0.0));
    Calibration binned = c;
    binned.binning = 2;
    binned.raRate = 0.0025;
    store.keep(binned);
    // Both binnings are looked up after the second keep, to show that they are held side by side.
    EXPECT_DOUBLE_EQ(store.usableFor(2, 0.0)->raRate, 0.0025);
    EXPECT_DOUBLE_EQ(store.usableFor(1, 0.0)->raRate, 0.005);
    // A newer one of a binning replaces the older.
    c.raRate = 0.006;
    store.keep(c);
    EXPECT_DOUBLE_EQ(store.usableFor(1, 0.0)->raRate, 0.006);
}

} // namespace
} // namespace korvelux::guider::test
