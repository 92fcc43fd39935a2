// phd2_ekos_sequence_test.cpp: the guider driven by the requests KStars/Ekos 3.6 sent to it in a real run (its own
// log's "PHD2: request:" lines), checked for what Ekos's state machine reads from the events.
#include "guider_fixture.h"
#include "phd2_client.h"

#include <algorithm>

namespace korvelux::guider::test {
namespace {

// Ekos follows the guider's state by the events between its polls of get_app_state. A LoopingExposures event after
// its guide request, once the star is chosen, it takes for a calibration turned back to looping and reports a
// calibration error: the frame on which calibration begins is no looped frame.
TEST_F(GuiderTest, GuideFromStoppedAsEkosSendsItReportsNoLoopedFrameOnceTheStarIsChosen) {
    start();
    Phd2Client client(server_->port());
    ASSERT_FALSE(client.waitEvent("AppState", 10s).is_null());
    EXPECT_EQ(client.call("set_connected", {true})["result"], 0);
    EXPECT_EQ(client.call("get_connected")["result"], true);
    EXPECT_EQ(client.call("get_app_state")["result"], "Stopped");
    const json guide = client.call("guide", json::array({{{"pixels", 1}, {"time", 0}, {"timeout", 45}}, false}));
    EXPECT_EQ(guide["result"], 0) << guide.dump();
    ASSERT_FALSE(client.waitEvent("StartCalibration").is_null());

    const auto &events = client.events();
    const auto named = [](const char *name) { return [name](const json &e) { return e["Event"] == name; }; };
    const auto selected = std::find_if(events.begin(), events.end(), named("StarSelected"));
    const auto calibrating = std::find_if(events.begin(), events.end(), named("StartCalibration"));
    ASSERT_NE(selected, events.end());
    ASSERT_LT(selected, calibrating);
    for (auto e = selected; e != calibrating; ++e)
        EXPECT_NE((*e)["Event"], "LoopingExposures") << "after StarSelected, before StartCalibration: " << e->dump();
    ASSERT_FALSE(client.waitEvent("CalibrationComplete", 120s).is_null());
    EXPECT_EQ(client.call("stop_capture")["result"], 0);
}

} // namespace
} // namespace korvelux::guider::test
