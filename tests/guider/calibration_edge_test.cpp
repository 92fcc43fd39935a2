// calibration_edge_test.cpp: a calibration leg that takes the first guide star out of the window, on the still
// field, where each pulse moves every star by the same known amount.
#include "guider_fixture.h"
#include "phd2_client.h"

#include <cmath>
#include <string>

namespace korvelux::guider::test {
namespace {

TEST_F(GuiderTest, AFirstStarTakenOutOfTheWindowByACalibrationLegIsFollowedThroughTheOtherStars) {
    // Here the first star stands 46 px from the window's right edge and 51 px from its bottom one: legs of 60 px
    // take it out of the window on the West leg and again on the North one, and bring it back on the way back.
    GuiderSettings settings = quickSettings();
    settings.frames.window = {512, 0, 1024, 768};
    settings.calibration.distance = 60;
    start(settings);
    Phd2Client client(server_->port());
    ASSERT_EQ(client.call("loop")["result"], 0);
    ASSERT_FALSE(client.waitEvent("LoopingExposures").is_null());
    const json star = client.call("find_star")["result"];
    ASSERT_TRUE(star.is_array());
    ASSERT_GT(star[0].get<double>() + 60, 1024.0) << "the field changed: the first star no longer leaves the window";
    ASSERT_EQ(client.call("guide", {{{"pixels", 2.0}, {"time", 1}, {"timeout", 100}}, false})["result"], 0);
    ASSERT_FALSE(client.waitEvent("CalibrationComplete", 120s).is_null());

    // Step by step, the star's position moves by a pulse's worth at most, never across the field to another star.
    Point last{star[0].get<double>(), star[1].get<double>()};
    unsigned steps = 0;
    for (const json &e : client.events()) {
        if (e.value("Event", "") != "Calibrating") continue;
        const Point pos{e["pos"][0].get<double>(), e["pos"][1].get<double>()};
        EXPECT_LT(std::hypot(pos.x - last.x, pos.y - last.y), 10.0) << e.dump();
        last = pos;
        ++steps;
    }
    EXPECT_GT(steps, 40u);
    // The still field's axes: West along +x, North along +y, at one rate.
    const json cal = client.call("get_calibration_data").at("result");
    EXPECT_NEAR(cal["xAngle"].get<double>(), 0.0, 1.0) << cal.dump();
    EXPECT_NEAR(cal["yAngle"].get<double>(), 90.0, 1.0) << cal.dump();
    EXPECT_NEAR(cal["xRate"].get<double>() / cal["yRate"].get<double>(), 1.0, 0.02) << cal.dump();
    EXPECT_EQ(client.call("stop_capture")["result"], 0);
}

} // namespace
} // namespace korvelux::guider::test
