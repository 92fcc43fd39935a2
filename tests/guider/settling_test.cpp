// settling_test.cpp: when a settle ends, and the dither's shifts.
#include "settling.h"

#include <gtest/gtest.h>

#include <numbers>
#include <vector>

namespace korvelux::guider::test {
namespace {

// Feeds a Settling one distance a second and checks how the settle ends and what it counted, then
// checks the dither's shifts. Each row of the table gets a Settling of its own, so rows share no
// state. The dither test runs two Ditherers from one seed side by side and turns their shifts back
// into axis offsets.
struct SettleCase {
    const char *name;
    std::vector<std::optional<double>> distances; // one a second
    Settling::Outcome outcome;
    unsigned frames, dropped;
};

class SettleCases : public testing::TestWithParam<SettleCase> {};

TEST_P(SettleCases, EndAsExpected) {
    const SettleCase &c = GetParam();
    // Within 1.5 for 3 seconds settles, and 8 seconds is the limit. In inRangeLongEnough the range
    // is entered at t = 2, so the settle ends at t = 5.
    Settling s({1.5, 3, 8}, 0);
    Settling::Outcome outcome = Settling::Outcome::Settling;
    double t = 0;
    for (const auto &d : c.distances) {
        outcome = s.update(t += 1, d);
        // Stops at a final outcome so that frames() counts up to it: the ninth 3.0 of neverInRange
        // is not fed.
        if (outcome != Settling::Outcome::Settling) break;
    }
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(s.frames(), c.frames);
    EXPECT_EQ(s.dropped(), c.dropped);
}

INSTANTIATE_TEST_SUITE_P(
    Distances, SettleCases,
    testing::Values(
        SettleCase{"inRangeLongEnough", {5.0, 1.0, 1.0, 1.0, 1.0}, Settling::Outcome::Settled, 5, 0},
        // Leaving the range starts the time again.
        SettleCase{"leftAndCameBack", {1.0, 1.0, 2.0, 1.0, 1.0, 1.0, 1.0}, Settling::Outcome::Settled, 7, 0},
        // A frame without the star counts as out of range.
        SettleCase{"starLostBetween", {1.0, 1.0, std::nullopt, 1.0, 1.0, 1.0}, Settling::Outcome::Settling, 6, 1},
        SettleCase{"neverInRange", {3.0, 3.0, 3.0, 3.0, 3.0, 3.0, 3.0, 3.0, 3.0}, Settling::Outcome::TimedOut, 8, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Ditherer, ShiftsWithinTheAmountAlongTheAxesAndRepeatsWithASeed) {
    Calibration c;
    c.raAngle = std::numbers::pi / 6;
    c.decAngle = c.raAngle + std::numbers::pi / 2;
    Ditherer a(5), b(5);
    for (int i = 0; i < 50; ++i) {
        const Point p = a.offset(3.0, false, c);
        EXPECT_EQ(p, b.offset(3.0, false, c));
        const AxisOffset o = c.split(p);
        EXPECT_LE(std::fabs(o.ra), 3.0 + 1e-9);
        EXPECT_LE(std::fabs(o.dec), 3.0 + 1e-9);
        const AxisOffset raOnly = c.split(a.offset(3.0, true, c));
        // The result is not needed, but b must make the same calls as a, because the next round
        // expects equal shifts.
        b.offset(3.0, true, c);
        EXPECT_NEAR(raOnly.dec, 0.0, 1e-9);
    }
}

} // namespace
} // namespace korvelux::guider::test
