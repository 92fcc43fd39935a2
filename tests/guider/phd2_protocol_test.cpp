// phd2_protocol_test.cpp: the guider driven through the PHD2 event protocol as Ekos and NINA drive it, against the
// simulated camera: connect, loop, find a star, calibrate, guide, dither, pause, stop.
#include "guider_fixture.h"
#include "phd2_client.h"

#include <cmath>

namespace korvelux::guider::test {
namespace {

// The simulated camera moves its field 0.005 px per ms of pulse: West +x, North +y.
constexpr double SIM_RATE_PX_PER_S = 5.0;

// The tests that drive a client wait for AppState before their first call, so this order is what
// they build on: Version comes first, AppState ends the greeting. With no loop started, nothing
// else is expected to follow it.
TEST_F(GuiderTest, ANewClientIsToldTheVersionThenTheState) {
    start();
    Phd2Client client(server_->port());
    const json version = client.waitEvent("Version", 10s);
    ASSERT_FALSE(version.is_null());
    EXPECT_EQ(version["MsgVersion"], 1);
    EXPECT_EQ(version["Inst"], 1);
    EXPECT_TRUE(version["Timestamp"].is_number());
    EXPECT_TRUE(version["Host"].is_string());
    const json state = client.waitEvent("AppState", 10s);
    ASSERT_FALSE(state.is_null());
    EXPECT_EQ(state["State"], "Stopped");
    EXPECT_EQ(client.events().front()["Event"], "Version");
    EXPECT_EQ(client.events().back()["Event"], "AppState");
}

// One long session rather than separate tests, because each stage uses the state the one before it
// left: the star found gives the lock position, the calibration is used again by the second guide
// call, and pausing needs running guiding.
TEST_F(GuiderTest, LoopsFindsAStarCalibratesGuidesDithersPausesAndStops) {
    start();
    Phd2Client client(server_->port());
    ASSERT_FALSE(client.waitEvent("AppState", 10s).is_null());
    EXPECT_EQ(client.call("set_connected", {true})["result"], 0);
    EXPECT_EQ(client.call("get_connected")["result"], true);
    EXPECT_EQ(client.call("set_exposure", {400})["result"], 0);
    EXPECT_EQ(client.call("get_exposure")["result"], 400);
    // An exposure of 0 has the right type but is still refused, with code 1 and not JSON-RPC's
    // -32602 for invalid parameters.
    EXPECT_EQ(client.call("set_exposure", {0})["error"]["code"], 1);
    EXPECT_EQ(client.call("get_pixel_scale")["result"], 1.5);
    EXPECT_EQ(client.call("get_calibrated")["result"], false);

    // Loop and pick a star.
    EXPECT_EQ(client.call("loop")["result"], 0);
    // The answer to loop tells that the request was accepted; this event shows that looping is
    // really under way before a star is searched for.
    ASSERT_FALSE(client.waitEvent("LoopingExposures").is_null());
    EXPECT_EQ(client.call("get_app_state")["result"], "Looping");
    const json found = client.call("find_star");
    ASSERT_TRUE(found["result"].is_array()) << found.dump();
    // find_star also sets the lock: both answers must hold the same coordinates, compared exactly.
    EXPECT_EQ(client.call("get_lock_position")["result"], found["result"]);
    const json size = client.call("get_camera_frame_size")["result"];
    EXPECT_EQ(size, json::array({1024, 768}));

    // Guide, as NINA asks: named parameters, calibrating first.
    const json guide =
        client.call("guide", {{"settle", {{"pixels", 1.5}, {"time", 2}, {"timeout", 120}}}, {"recalibrate", true}});
    // Result 0 means that guiding was accepted, not reached. Calibration and settling go on
    // afterwards and are reported as events, hence the waits of up to 120 s below.
    EXPECT_EQ(guide["result"], 0) << guide.dump();
    ASSERT_FALSE(client.waitEvent("StartCalibration").is_null());
    const json step = client.waitEvent("Calibrating");
    ASSERT_FALSE(step.is_null());
    // West is pulsed first. It moves the simulated field along +x, which is why xAngle is expected
    // near 0 further down.
    EXPECT_EQ(step["dir"], "West");
    ASSERT_FALSE(client.waitEvent("CalibrationComplete", 120s).is_null());
    ASSERT_FALSE(client.waitEvent("StartGuiding").is_null());
    const json guideStep = client.waitEvent("GuideStep");
    ASSERT_FALSE(guideStep.is_null());
    for (const char *key : {"Frame", "Time", "dx", "dy", "RADistanceRaw", "DECDistanceRaw", "RADuration", "RADirection",
                            "DECDuration", "DECDirection", "StarMass", "AvgDist"})
        EXPECT_TRUE(guideStep.contains(key)) << key;
    // SettleDone is awaited four times in this test with different outcomes, so each wait must
    // take a new event and not one already seen. Status 0 is success.
    const json settled = client.waitEvent("SettleDone", 120s);
    ASSERT_FALSE(settled.is_null());
    EXPECT_EQ(settled["Status"], 0) << settled.dump();
    EXPECT_EQ(client.call("get_app_state")["result"], "Guiding");

    // The calibration found the simulated mount's axes and rates.
    const json cal = client.call("get_calibration_data")["result"];
    EXPECT_EQ(cal["calibrated"], true);
    // Angles are in degrees and rates in pixels per second: North moves the field along +y, so 90,
    // and 0.005 px per ms is 5 px/s, accepted here from 4.75 to 5.25.
    EXPECT_NEAR(cal["xAngle"].get<double>(), 0.0, 2.0);
    EXPECT_NEAR(cal["yAngle"].get<double>(), 90.0, 2.0);
    EXPECT_NEAR(cal["xRate"].get<double>(), SIM_RATE_PX_PER_S, 0.05 * SIM_RATE_PX_PER_S);
    EXPECT_NEAR(cal["yRate"].get<double>(), SIM_RATE_PX_PER_S, 0.05 * SIM_RATE_PX_PER_S);

    // Dither, as Ekos asks: parameters by position.
    const json dither = client.call("dither", {3.0, false, {{"pixels", 1.0}, {"time", 2}, {"timeout", 120}}});
    EXPECT_EQ(dither["result"], 0) << dither.dump();
    const json dithered = client.waitEvent("GuidingDithered");
    ASSERT_FALSE(dithered.is_null());
    // The amount bounds each axis by itself, so the longest move is the diagonal: 3 * sqrt(2),
    // about 4.24 px. The 1e-9 allows for rounding.
    EXPECT_LE(std::hypot(dithered["dx"].get<double>(), dithered["dy"].get<double>()), 3.0 * std::sqrt(2) + 1e-9);
    ASSERT_FALSE(client.waitEvent("Settling").is_null());
    const json ditherSettled = client.waitEvent("SettleDone", 120s);
    ASSERT_FALSE(ditherSettled.is_null());
    EXPECT_EQ(ditherSettled["Status"], 0) << ditherSettled.dump();
    // A second dither while one settles is refused, not queued.
    EXPECT_EQ(client.call("dither", {3.0, false, {{"pixels", 0.001}, {"time", 60}, {"timeout", 120}}})["result"], 0);
    EXPECT_EQ(client.call("dither", {3.0, false, {{"pixels", 1.0}, {"time", 2}, {"timeout", 10}}})["error"]["code"], 1);
    EXPECT_EQ(client.call("stop_capture")["result"], 0);
    // Stopping ends the open settle with a failure status instead of silence, so a client waiting
    // for its dither is released.
    const json stoppedSettle = client.waitEvent("SettleDone");
    ASSERT_FALSE(stoppedSettle.is_null());
    EXPECT_NE(stoppedSettle["Status"], 0);
    ASSERT_FALSE(client.waitEvent("GuidingStopped").is_null());
    ASSERT_FALSE(client.waitEvent("LoopingExposuresStopped").is_null());

    // Guiding again reuses the calibration, then pause and resume.
    EXPECT_EQ(client.call("guide", {{{"pixels", 1.5}, {"time", 1}, {"timeout", 120}}, false})["result"], 0);
    ASSERT_FALSE(client.waitEvent("StartGuiding").is_null());
    ASSERT_FALSE(client.waitEvent("SettleDone", 120s).is_null());
    // In PHD2's protocol "full" pauses the exposures as well as the guide pulses; resuming takes
    // just false.
    EXPECT_EQ(client.call("set_paused", {true, "full"})["result"], 0);
    ASSERT_FALSE(client.waitEvent("Paused").is_null());
    EXPECT_EQ(client.call("get_app_state")["result"], "Paused");
    EXPECT_EQ(client.call("get_paused")["result"], true);
    EXPECT_EQ(client.call("set_paused", {false})["result"], 0);
    ASSERT_FALSE(client.waitEvent("Resumed").is_null());
    // A guide step after Resumed shows that frames are measured again, and gives the cloud below a
    // guided star to hide.
    ASSERT_FALSE(client.waitEvent("GuideStep").is_null());

    // A passing cloud (ten seconds of camera time, a quarter of a second here, so that a slow host still takes a
    // frame under it): the star is lost, and guiding takes it back by itself after, near the lock.
    sim().setFault("clouds", 10000);
    const json lost = client.waitEvent("StarLost");
    ASSERT_FALSE(lost.is_null());
    EXPECT_EQ(lost["ErrorCode"], 1) << lost.dump();
    const json back = client.waitEvent("GuideStep");
    ASSERT_FALSE(back.is_null());
    // A guider that came back on a star farther than 3 px from the lock would fail here.
    EXPECT_LT(std::hypot(back["dx"].get<double>(), back["dy"].get<double>()), 3.0) << back.dump();

    const json image = client.call("get_star_image", {32})["result"];
    ASSERT_TRUE(image.is_object());
    const unsigned w = image["width"], h = image["height"];
    EXPECT_EQ(w, 32u);
    // The pixels are 16-bit values in base64, padded to whole groups of four characters: 32 x 32
    // gives 2048 bytes, 683 groups, 2732 characters.
    EXPECT_EQ(image["pixels"].get<std::string>().size(), (w * h * 2 + 2) / 3 * 4);
    EXPECT_EQ(client.call("get_star_image", {10})["error"]["code"], -32602);

    EXPECT_EQ(client.call("stop_capture")["result"], 0);
    ASSERT_FALSE(client.waitEvent("GuidingStopped").is_null());
    const json state = client.call("get_app_state")["result"];
    // Either state is right after a stop, depending on whether the star is still selected.
    EXPECT_TRUE(state == "Stopped" || state == "Selected") << state;
    // The list keeps events already waited for, so an Alert from any stage above fails the test,
    // the cloud included.
    for (const json &e : client.events())
        EXPECT_NE(e["Event"], "Alert") << e.dump();
}

TEST_F(GuiderTest, AnswersTheQueriesEkosAndNinaMakeOnConnecting) {
    start();
    Phd2Client client(server_->port());
    ASSERT_FALSE(client.waitEvent("AppState", 10s).is_null());
    EXPECT_TRUE(client.call("get_exposure_durations")["result"].is_array());
    EXPECT_EQ(client.call("get_dec_guide_mode")["result"], "Auto");
    EXPECT_EQ(client.call("set_dec_guide_mode", {"North"})["result"], 0);
    EXPECT_EQ(client.call("get_dec_guide_mode")["result"], "North");
    EXPECT_EQ(client.call("set_dec_guide_mode", {"Sideways"})["error"]["code"], -32602);
    EXPECT_EQ(client.call("get_profiles")["result"][0]["id"], 1);
    EXPECT_EQ(client.call("get_profile")["result"]["name"], "korvelux");
    // The equipment is connected from the start: no set_connected call came before this.
    EXPECT_EQ(client.call("get_current_equipment")["result"]["camera"]["connected"], true);
    EXPECT_EQ(client.call("get_algo_param_names", {"ra"})["result"].size(), 4u);
    EXPECT_EQ(client.call("set_algo_param", {"ra", "Aggression", 0.6})["result"], 0);
    // Compared exactly: a value kept in single precision would come back as about 0.60000002 and
    // fail.
    EXPECT_EQ(client.call("get_algo_param", {"ra", "Aggression"})["result"], 0.6);
    // No star has been chosen yet, so the lock position is null, and the star image is refused
    // with code 1.
    EXPECT_EQ(client.call("get_lock_position")["result"], nullptr);
    EXPECT_EQ(client.call("get_star_image")["error"]["code"], 1);
    EXPECT_EQ(client.call("dither", {3.0})["error"]["code"], 1); // not guiding
    // A manual pulse is accepted without guiding, unlike the dither above.
    EXPECT_EQ(client.call("guide_pulse", {200, "W"})["result"], 0);
    // Clearing succeeds even though nothing has been calibrated.
    EXPECT_EQ(client.call("clear_calibration", {"mount"})["result"], 0);
    EXPECT_EQ(client.call("get_cooler_status")["error"]["code"], 1);
    EXPECT_EQ(client.call("get_settling")["result"], false);
    // Disconnected equipment refuses to loop, as PHD2 does.
    EXPECT_EQ(client.call("set_connected", {false})["result"], 0);
    EXPECT_EQ(client.call("loop")["error"]["code"], 1);
    // Asked after the refused loop, which must not connect the equipment by itself.
    EXPECT_EQ(client.call("get_connected")["result"], false);
}

} // namespace
} // namespace korvelux::guider::test
