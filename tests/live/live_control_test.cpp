// live_control_test.cpp: what the page can trust: a change answered 200 only once the camera took it, the camera's
// status (a long exposure counted down), the loop stopped and run again, the frame saved as FITS, and the target
// star: the brightest unsaturated by default, picked and released, said to saturate rather than dropped, and held
// whole in the zoom when out of focus.
#include "live_fixture.h"

#include <fitsio.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace korvelux::live {
namespace {

// The status events of an event stream until one satisfies wanted; null when none did within the limit.
template <typename Wanted> json waitForStatus(test::StreamReader &events, Wanted wanted) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
        const auto data = events.nextEvent(10s, "status");
        if (!data) return nullptr;
        const json s = json::parse(*data, nullptr, false);
        if (s.is_object() && wanted(s)) return s;
    }
    return nullptr;
}

double distance(const json &a, const json &b) {
    return std::hypot(a["x"].get<double>() - b["x"].get<double>(), a["y"].get<double>() - b["y"].get<double>());
}

// The longest of a few exposures whose frames have a star and no pixel near full scale (the brightest unsaturated
// star is otherwise one that may saturate in the next frame); 0 when none has.
unsigned exposureWithoutSaturation() {
    for (const unsigned ms : {300u, 100u, 30u, 10u}) {
        if (Live::post(json({{"exposure_ms", ms}, {"gain", 30}}).dump()).first != 200) return 0;
        const json m = Live::waitForFrame([&](const json &f) { return f["exposure_ms"] == ms; });
        if (m.is_object() && m["brightest"].is_object() && m["peak"].get<int>() < 200) return ms;
    }
    return 0;
}

TEST_F(Live, AChangeIsAnswered200OnlyOnceTheCameraTookIt) {
    const json before = getJson("/settings");
    // Every control request the camera gets now fails: the exposure with the new settings ends without a frame.
    library_->simulator()->setFault("control_fail", 1);
    const auto [status, answer] = post(R"({"exposure_ms": 9})");
    library_->simulator()->setFault("control_fail", 0);
    EXPECT_NE(status, 200);
    EXPECT_GE(status, 500) << answer.dump();
    ASSERT_TRUE(answer.is_object());
    EXPECT_FALSE(answer["error"].get<std::string>().empty());
    // Nothing of it stays, and the answer says so.
    EXPECT_EQ(answer["settings"], before);
    EXPECT_EQ(getJson("/settings"), before);
    // With the camera well again, Loop takes frames again (the frames with the settings as they were may have failed
    // too, which stops them), with the settings as they were.
    const std::uint64_t last = getJson("/status")["frame_sequence"];
    ASSERT_EQ(postTo("/running", R"({"running": true})").first, 200);
    EXPECT_FALSE(
        waitForFrame([&](const json &m) { return m["sequence"] > last && m["exposure_ms"] == 5; }, 60s).is_null());
    // A change the camera takes is answered once it exposes with it.
    const auto [taken, settings] = post(R"({"exposure_ms": 11})");
    EXPECT_EQ(taken, 200);
    EXPECT_EQ(settings["exposure_ms"], 11);
    EXPECT_FALSE(waitForFrame([](const json &m) { return m["exposure_ms"] == 11; }).is_null());
}

TEST_F(Live, ACameraUnpluggedAndPluggedBackIsWaitedForAndTheFramesGoOn) {
    // The session's policy, as the tool gives it: the view keeps no reconnect of its own.
    client::ReconnectPolicy policy;
    policy.enabled = true;
    policy.replugSimulatedCamera = true; // the user plugs the cable back in
    policy.retryInterval = 100ms;
    camera_->setReconnectPolicy(policy);
    test::StreamReader events(port_, "/events");
    const std::uint64_t last = getJson("/metrics")["sequence"];
    library_->simulator()->setFault("unplug", 1);
    const json away = waitForStatus(events, [](const json &s) { return s["state"] == "reconnecting"; });
    ASSERT_TRUE(away.is_object());
    EXPECT_FALSE(away["message"].get<std::string>().empty());
    const json again = waitForStatus(events, [](const json &s) { return s["state"] != "reconnecting"; });
    ASSERT_TRUE(again.is_object());
    EXPECT_NE(again["state"], "stopped") << again.dump();
    const std::uint64_t shown = away["frame_sequence"];
    const json back = waitForFrame([&](const json &m) { return m["sequence"] > std::max(last, shown); }, 60s);
    camera_->setReconnectPolicy({});
    ASSERT_FALSE(back.is_null()) << "no frame after the camera was plugged back in";
    EXPECT_EQ(back["exposure_ms"], 5); // with the settings it had
    EXPECT_NE(getJson("/status")["state"], "stopped");
}

TEST_F(Live, ALongExposureIsShownExposingWithItsTimeLeft) {
    test::StreamReader events(port_, "/events");
    // 20 s of camera time, one second here.
    ASSERT_EQ(post(R"({"exposure_ms": 20000})").first, 200);
    const json first =
        waitForStatus(events, [](const json &s) { return s["state"] == "exposing" && s["exposure_ms"] == 20000; });
    ASSERT_TRUE(first.is_object());
    const json later = waitForStatus(events, [&](const json &s) {
        return s["state"] != "exposing" || s["left_ms"].get<long>() < first["left_ms"].get<long>();
    });
    ASSERT_TRUE(later.is_object());
    if (later["state"] == "exposing") {
        EXPECT_LT(later["left_ms"].get<long>(), first["left_ms"].get<long>());
        EXPECT_GE(later["left_ms"].get<long>(), 0);
    }
    EXPECT_TRUE(later["frame_age_ms"].is_number());
}

TEST_F(Live, AStoppedLoopLeavesTheCameraIdleAndKeepsAChangeForWhenItRunsAgain) {
    ASSERT_EQ(postTo("/running", R"({"running": false})").second, json({{"running", false}}));
    EXPECT_EQ(getJson("/status")["state"], "paused");
    EXPECT_FALSE(camera_->isExposing());
    const std::uint64_t last = getJson("/metrics")["sequence"];
    const auto [status, settings] = post(R"({"exposure_ms": 6})");
    EXPECT_EQ(status, 202);
    EXPECT_EQ(settings["exposure_ms"], 6);
    EXPECT_FALSE(camera_->isExposing());
    EXPECT_EQ(getJson("/metrics")["sequence"], last);
    ASSERT_EQ(postTo("/running", R"({"running": true})").first, 200);
    EXPECT_FALSE(waitForFrame([&](const json &m) { return m["sequence"] > last && m["exposure_ms"] == 6; }).is_null());
    for (const char *bad : {R"({"running": 1})", R"({"running": "yes"})", "{}", "[]"})
        EXPECT_EQ(postTo("/running", bad).first, 400) << bad;
}

TEST_F(Live, AStopWhileAChangeWaitsForItsFrameEndsBothAndTheCameraStaysIdle) {
    const json before = getJson("/settings");
    // A minute of camera time, three seconds here: the change waits for its frame.
    std::pair<int, json> change;
    std::thread changing([&] { change = post(R"({"exposure_ms": 60000})"); });
    test::StreamReader events(port_, "/events");
    const json exposing =
        waitForStatus(events, [](const json &s) { return s["state"] == "exposing" && s["exposure_ms"] == 60000; });
    EXPECT_TRUE(exposing.is_object());
    EXPECT_EQ(postTo("/running", R"({"running": false})").first, 200);
    changing.join();
    EXPECT_EQ(change.first, 502) << change.second.dump();
    EXPECT_EQ(change.second["settings"], before);
    EXPECT_EQ(getJson("/settings"), before);
    EXPECT_EQ(getJson("/status")["state"], "paused");
    EXPECT_FALSE(camera_->isExposing());
}

TEST_F(Live, TheFrameShownDownloadsAsAFitsFileOfItsPixels) {
    // Stopped, so the metrics and the file are of the same frame.
    ASSERT_EQ(postTo("/running", R"({"running": false})").first, 200);
    const json m = getJson("/metrics");
    HttpTestClient client(port_);
    const auto r = client.Get("/frame.fits");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/fits");
    EXPECT_NE(r->get_header_value("Content-Disposition").find(".fits"), std::string::npos);
    EXPECT_EQ(r->get_header_value("X-Frame-Sequence"), std::to_string(m["sequence"].get<std::uint64_t>()));

    std::string bytes = r->body;
    void *memory = bytes.data();
    std::size_t size = bytes.size();
    fitsfile *file = nullptr;
    int status = 0;
    ASSERT_EQ(fits_open_memfile(&file, "frame.fits", READONLY, &memory, &size, 0, nullptr, &status), 0) << status;
    int bitpix = 0, axes = 0;
    long dims[2] = {0, 0};
    fits_get_img_param(file, 2, &bitpix, &axes, dims, &status);
    EXPECT_EQ(bitpix, BYTE_IMG);
    EXPECT_EQ(axes, 2);
    EXPECT_EQ(dims[0], 640);
    EXPECT_EQ(dims[1], 480);
    std::vector<unsigned char> pixels(640 * 480);
    long first[2] = {1, 1};
    fits_read_pix(file, TBYTE, first, static_cast<long>(pixels.size()), nullptr, pixels.data(), nullptr, &status);
    char pattern[FLEN_VALUE] = "";
    fits_read_key(file, TSTRING, "BAYERPAT", pattern, nullptr, &status);
    fits_close_file(file, &status);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(std::string(pattern).empty());
    // The pixels are those the metrics were made of: the same histogram, bin by bin.
    std::vector<std::uint64_t> histogram(256);
    for (const unsigned char p : pixels)
        ++histogram[p];
    EXPECT_EQ(json(histogram), m["histogram"]);
    ASSERT_EQ(postTo("/running", R"({"running": true})").first, 200);
}

TEST_F(Live, TheTargetIsTheBrightestUnsaturatedStarAndIsSaidToSaturateRatherThanDropped) {
    // Stars, none near full scale; the target chosen afresh on them.
    const unsigned start = exposureWithoutSaturation();
    ASSERT_NE(start, 0u) << "every exposure has pixels near full scale";
    ASSERT_EQ(postTo("/target", R"({"locked": false})").first, 200);
    // The frame being made ready as the target was released may still show the one before.
    const std::uint64_t released = getJson("/metrics")["sequence"];
    const json chosen = waitForFrame([&](const json &m) {
        return m["sequence"] > released + 1 && m["target"].is_object() && m["target"]["found"] == true &&
               m["brightest"].is_object() && distance(m["target"], m["brightest"]) < 2;
    });
    ASSERT_FALSE(chosen.is_null()) << "the brightest star is not chosen";
    const json &target = chosen["target"];
    EXPECT_EQ(target["locked"], false);
    EXPECT_TRUE(target["warning"].is_null());
    const int peak = target["peak"];
    EXPECT_LT(peak, 255);

    // Four times as bright as full scale: the target's core saturates, the sky does not. It stays the target, with a
    // warning.
    const unsigned longer = std::min(8000u, 4 * start * 255 / static_cast<unsigned>(std::max(peak, 1)));
    ASSERT_EQ(post(json({{"exposure_ms", longer}}).dump()).first, 200);
    const json bright = waitForFrame([&](const json &m) { return m["exposure_ms"] == longer; }, 60s);
    ASSERT_FALSE(bright.is_null());
    const json &held = bright["target"];
    ASSERT_TRUE(held.is_object());
    EXPECT_EQ(held["saturated"], true) << held.dump();
    EXPECT_EQ(held["found"], false);
    EXPECT_NE(held["warning"].get<std::string>().find("saturates"), std::string::npos);
    EXPECT_LT(distance(held, target), 3.0) << "another star took the target's place";
}

TEST_F(Live, APickedStarIsLockedUntilReleased) {
    ASSERT_NE(exposureWithoutSaturation(), 0u) << "every exposure has pixels near full scale";
    const json m = getJson("/metrics");
    // A tap a few pixels beside the star, in sensor pixels of the 640 x 480 window at (704, 528).
    const double x = 704 + m["brightest"]["x"].get<double>() + 3, y = 528 + m["brightest"]["y"].get<double>() - 2;
    ASSERT_EQ(postTo("/target", json({{"x", x}, {"y", y}}).dump()).second, json({{"locked", true}}));
    const std::uint64_t picked = m["sequence"];
    const json locked = waitForFrame([&](const json &f) { return f["sequence"] > picked && f["target"]["locked"]; });
    ASSERT_FALSE(locked.is_null());
    EXPECT_EQ(locked["target"]["found"], true) << locked["target"].dump() << m["brightest"].dump();
    EXPECT_LT(distance(locked["target"], m["brightest"]), 2.0);
    ASSERT_EQ(postTo("/target", R"({"locked": false})").first, 200);
    EXPECT_FALSE(
        waitForFrame([](const json &f) { return f["target"].is_object() && !f["target"]["locked"]; }).is_null());
    for (const char *bad : {R"({"x": -1, "y": 5})", R"({"x": 5})", R"({"x": 2048, "y": 5})", R"({"locked": true})",
                            R"({"x": "5", "y": 5})"})
        EXPECT_EQ(postTo("/target", bad).first, 400) << bad;
}

TEST_F(Live, TheZoomHoldsAStarFarOutOfFocus) {
    constexpr double RADIUS = 12; // pixels of the disc a star spreads into
    library_->simulator()->setDefocus(RADIUS);
    ASSERT_EQ(post(R"({"exposure_ms": 2000, "gain": 30})").first, 200);
    const json m = waitForFrame([](const json &m) {
        return m["exposure_ms"] == 2000 && m["target"].is_object() && m["target"]["found"] == true;
    });
    ASSERT_FALSE(m.is_null());
    const json &target = m["target"];
    EXPECT_GT(target["hfr"].get<double>(), RADIUS / 3) << target.dump();
    // The whole disc and some sky around it.
    EXPECT_GE(target["span"].get<double>(), 2.5 * RADIUS) << target.dump();
}

} // namespace
} // namespace korvelux::live
