// pulse_motion_test.cpp: the part of a pulse's move an exposure's average does not show, on hand-worked cases.
#include "pulse_motion.h"

#include <gtest/gtest.h>

namespace korvelux::guider {
namespace {

using Ms = PulseMotion::Ms;
const PulseMotion::Clock::time_point T0{};

PulseMotion::Clock::time_point at(double ms) {
    return T0 + std::chrono::duration_cast<PulseMotion::Clock::duration>(Ms(ms));
}

TEST(PulseMotion, UnseenShareOfOnePulseFollowsItsTimingInTheExposure) {
    struct Case {
        const char *what;
        double pulseStart, pulseMs, exposureStart, exposureMs, unseen;
    };
    // The average of the share run over the exposure is what the frame shows; the rest is unseen.
    const Case cases[] = {
        // (100 + 1800) / 2000 of the move seen.
        {"a 200 ms pulse at the exposure's start", 0, 200, 0, 2000, 0.05},
        // Half run at the start: (1900 + 100 - 25) / 2000 seen.
        {"begun 100 ms before the exposure", -100, 200, 0, 2000, 0.0125},
        {"begun after the exposure ended", 1500, 200, 0, 1000, 1.0},
        // Over [0, 1000] a pulse from 500 to 1500 has run 125 / 1000 of its move on average.
        {"ending after the exposure", 500, 1000, 0, 1000, 0.875},
        {"ended before the exposure began", -300, 200, 0, 2000, 0.0},
    };
    for (const Case &c : cases) {
        PulseMotion motion;
        motion.add(true, at(c.pulseStart), Ms(c.pulseMs), {2.0, -4.0});
        const Point u = motion.unseen(at(c.exposureStart), Ms(c.exposureMs));
        EXPECT_NEAR(u.x, 2.0 * c.unseen, 1e-9) << c.what;
        EXPECT_NEAR(u.y, -4.0 * c.unseen, 1e-9) << c.what;
    }
}

TEST(PulseMotion, ANewPulseCutsTheOneOnItsAxisShortAndLeavesTheOtherAxisAlone) {
    PulseMotion motion;
    motion.add(true, at(0), Ms(1000), {2.0, 0});    // RA: cut at 500 ms, so it moves 1 px
    motion.add(false, at(0), Ms(1000), {0, 3.0});   // Dec: runs on
    motion.add(true, at(500), Ms(100), {-0.1, 0});  // RA again
    const Point u = motion.unseen(at(0), Ms(1000)); // seen: RA 0.75 of the first, 0.45 of the second; Dec 0.5
    EXPECT_NEAR(u.x, 1.0 * 0.25 - 0.1 * 0.55, 1e-9);
    EXPECT_NEAR(u.y, 3.0 * 0.5, 1e-9);
    // The trail: 1 px of the first RA pulse, 0.1 of the second, 1.5 of the Dec pulse's 3 px by 500 ms.
    EXPECT_NEAR(motion.trail(at(0), Ms(1000)), 1.0 + 0.1 + 3.0, 1e-9);
    EXPECT_NEAR(motion.trail(at(0), Ms(500)), 1.0 + 1.5, 1e-9);
    EXPECT_NEAR(motion.trail(at(550), Ms(1000)), 0.05 + 1.35, 1e-9);
    // Both RA pulses have ended by 1000 ms and are forgotten; the Dec one too.
    EXPECT_EQ(motion.unseen(at(1000), Ms(1000)), (Point{}));
}

} // namespace
} // namespace korvelux::guider
