// guider_rig_test.cpp: the guider on the simulated rig (a mount with periodic error, drift and Dec backlash, and
// seeing): calibration finds the rig's known guide rate and axes, and a passing cloud loses the star and finds it
// again, all through the PHD2 protocol.
#include "guider_fixture.h"
#include "phd2_client.h"

#include <cmath>
#include <string>
#include <vector>

namespace korvelux::guider::test {
namespace {

// The rig's defaults: guide pulses at 0.5 x sidereal, 15.041"/s, over 206.265 x 3.2 um / 400 mm per pixel, at
// declination 0; West along +x, North along +y.
constexpr double RIG_RATE_PX_PER_S = 0.5 * 15.041 / (206.264806 * 3.2 / 400);

constexpr double RIG_TIME_SCALE = 10;

class GuiderRigTest : public GuiderTest {
  protected:
    void SetUp() override {
        GuiderTest::SetUp();
        // Slower than the other tests: the rig's mount and seeing move with camera time, so a host slowed down (a
        // sanitizer, a loaded machine) must not turn into many camera seconds between a frame and its pulse.
        sim().setTimeScale(RIG_TIME_SCALE);
        sim().setRig("on", 1);
        sim().setRig("seed", 3);
    }
    // Guides until settled (within 2 px: the seeing alone moves the star by about 1 px RMS); the client has seen
    // AppState.
    void guideUntilSettled(Phd2Client &client) {
        ASSERT_FALSE(client.waitEvent("AppState", 10s).is_null());
        ASSERT_EQ(client.call("guide", {{{"pixels", 2.0}, {"time", 3}, {"timeout", 300}}, false})["result"], 0);
        ASSERT_FALSE(client.waitEvent("CalibrationComplete", 120s).is_null()) << story(client);
        const json settled = client.waitEvent("SettleDone", 120s);
        ASSERT_FALSE(settled.is_null()) << story(client);
        ASSERT_EQ(settled["Status"], 0) << settled.dump();
    }
    // What the guider said, for a failure: every event but the frame-by-frame ones, and the last of those.
    static std::string story(const Phd2Client &client) {
        std::string text = "events:";
        const std::vector<json> &events = client.events();
        for (std::size_t i = 0; i < events.size(); ++i) {
            const std::string name = events[i].value("Event", "");
            const bool frameByFrame = name == "Calibrating" || name == "GuideStep" || name == "Settling" ||
                                      name == "LoopingExposures" || name == "StarSelected";
            const bool last = i + 1 == events.size() || events[i + 1].value("Event", "") != name;
            if (!frameByFrame || last) text += "\n  " + events[i].dump();
        }
        return text;
    }
};

TEST_F(GuiderRigTest, CalibrationFindsTheRigsGuideRateAndAxes) {
    // Legs of 40 pixels rather than the default 20: with the star's own motion (seeing, periodic error) over legs of
    // 20 the rates were 1.1-1.5% rms off and the RA axis 0.6-0.8 degrees (62 runs under load), three to five sigma
    // from the bounds below; over 40, 0.2-0.3% and 0.1 degrees, the Dec axis 0.2 (40 runs), for 4 s more.
    GuiderSettings settings = quickSettings();
    settings.calibration.distance = 40;
    start(settings);
    Phd2Client client(server_->port());
    guideUntilSettled(client);
    if (HasFatalFailure()) return;
    const json cal = client.call("get_calibration_data").at("result");
    // The periodic error moves the star in RA by up to 0.12 px/s while the Dec leg is measured: a few degrees.
    EXPECT_NEAR(cal["xAngle"].get<double>(), 0.0, 3.0);
    EXPECT_NEAR(cal["yAngle"].get<double>(), 90.0, 6.0);
    EXPECT_NEAR(cal["xRate"].get<double>(), RIG_RATE_PX_PER_S, 0.06 * RIG_RATE_PX_PER_S);
    EXPECT_NEAR(cal["yRate"].get<double>(), RIG_RATE_PX_PER_S, 0.06 * RIG_RATE_PX_PER_S);
}

TEST_F(GuiderRigTest, LosesTheStarUnderACloudAndGuidesOnAfterIt) {
    start();
    Phd2Client client(server_->port());
    guideUntilSettled(client);
    if (HasFatalFailure()) return;
    // Ten seconds of camera time under a cloud: twenty 500 ms frames.
    sim().setFault("clouds", 10000);
    const json lost = client.waitEvent("StarLost", 60s);
    ASSERT_FALSE(lost.is_null());
    EXPECT_EQ(client.call("get_app_state")["result"], "LostLock");
    // Back after it, near the lock position, and guiding settles again.
    const json step = client.waitEvent("GuideStep", 120s);
    ASSERT_FALSE(step.is_null());
    EXPECT_LT(std::hypot(step["dx"].get<double>(), step["dy"].get<double>()), 5.0) << step.dump();
    EXPECT_EQ(client.call("guide", {{{"pixels", 2.0}, {"time", 2}, {"timeout", 300}}, false})["result"], 0);
    const json settled = client.waitEvent("SettleDone", 120s);
    ASSERT_FALSE(settled.is_null());
    EXPECT_EQ(settled["Status"], 0) << settled.dump();
    EXPECT_EQ(client.call("stop_capture")["result"], 0);
    ASSERT_FALSE(client.waitEvent("GuidingStopped").is_null());
}

} // namespace
} // namespace korvelux::guider::test
