// star_agreement_test.cpp: telling a guide star's wrong measurement from the motion all the stars share.
#include "star_agreement.h"

#include <gtest/gtest.h>

namespace korvelux::guider::test {
namespace {

using Offsets = std::vector<std::optional<Point>>;

struct AgreementCase {
    const char *name;
    Offsets offsets;
    std::vector<bool> apart;
    Point median;
};

TEST(StarAgreement, TellsAStarApartFromTheMotionTheOthersShare) {
    const std::optional<Point> none;
    for (const AgreementCase &c : {
             // Five stars moved alike by 2 px with a few tenths of noise, one taken for a neighbour 7 px off.
             AgreementCase{"neighbour",
                           {Point{2.1, -1.0}, Point{1.8, -1.2}, Point{9.0, -1.1}, Point{2.0, -0.9}, Point{2.2, -1.1}},
                           {false, false, true, false, false},
                           {2.1, -1.1}},
             // Noise within the limit is no reason to leave a star out.
             AgreementCase{"noise", {Point{0.5, 0}, Point{-0.5, 0.4}, Point{0, -0.6}}, {false, false, false}, {0, 0}},
             // Stars not found take no part; three found still tell one apart.
             AgreementCase{"someLost",
                           {none, Point{0, 0}, Point{0.2, 0}, none, Point{0, 3}},
                           {false, false, false, false, true},
                           {0, 0}},
             // Two cannot say which is wrong: both are kept, and the median is their mean.
             AgreementCase{"two", {Point{0, 0}, Point{4, 0}}, {false, false}, {2, 0}},
             // Four: the median is the middle pair's mean, so one far star does not drag it.
             AgreementCase{"four",
                           {Point{0, 0}, Point{0.2, 0}, Point{0.4, 0}, Point{6, 0}},
                           {false, false, false, true},
                           {0.3, 0}},
             AgreementCase{"none", {none, none}, {false, false}, {0, 0}},
         }) {
        const StarAgreement a = starAgreement(c.offsets, 1.5);
        EXPECT_EQ(a.apart, c.apart) << c.name;
        EXPECT_NEAR(a.median.x, c.median.x, 1e-12) << c.name;
        EXPECT_NEAR(a.median.y, c.median.y, 1e-12) << c.name;
    }
}

} // namespace
} // namespace korvelux::guider::test
