// lock_shift_test.cpp: the lock shift's rate on the image, on hand-worked cases.
#include "lock_shift.h"

#include <gtest/gtest.h>

#include <numbers>

namespace korvelux::guider {
namespace {

TEST(LockShift, RatesInArcsecondsAndAlongTheMountsAxesBecomePixelsPerSecondOnTheImage) {
    Calibration c;
    c.raAngle = std::numbers::pi / 2; // West moves the star along +y
    c.decAngle = std::numbers::pi;    // North along -x
    c.raRate = c.decRate = 0.005;

    // 7200"/hr RA and 3600"/hr Dec at 2"/px: 3600 and 1800 px/hr along the axes, 1 px/s along +y and 0.5 along -x.
    const auto raDec = lockShiftPixelsPerSecond({true, {7200, 3600}, true, true}, 2.0, c);
    ASSERT_TRUE(raDec);
    EXPECT_NEAR(raDec->x, -0.5, 1e-12);
    EXPECT_NEAR(raDec->y, 1.0, 1e-12);
    // Pixels along X and Y need neither the scale nor the calibration.
    const auto xy = lockShiftPixelsPerSecond({true, {3600, -7200}, false, false}, 0, std::nullopt);
    ASSERT_TRUE(xy);
    EXPECT_NEAR(xy->x, 1.0, 1e-12);
    EXPECT_NEAR(xy->y, -2.0, 1e-12);
    // Arc-seconds without a scale, RA/Dec without a calibration: not known.
    EXPECT_FALSE(lockShiftPixelsPerSecond({true, {1, 1}, true, false}, 0, c));
    EXPECT_FALSE(lockShiftPixelsPerSecond({true, {1, 1}, false, true}, 2.0, std::nullopt));
}

} // namespace
} // namespace korvelux::guider
