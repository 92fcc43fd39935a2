// live_focuser_test.cpp: the simulated rig's focuser turned through the page's settings: a V of HFR around best
// focus in the frames that follow, positions outside the travel refused with nothing moved, a move kept while the
// loop is stopped, and no focuser at all without the rig.
#include "live_fixture.h"

#include "korvelux/client/simulated_focuser.h"
#include "korvelux/client/simulation.h"

#include <string>
#include <vector>

namespace korvelux::live {
namespace {

constexpr unsigned BEST_FOCUS = 50000;

// The live view of a camera in the rig, its mount and seeing still so only the focuser changes the stars.
class LiveFocus : public Live {
  protected:
    static void SetUpTestSuite() {
        library_ = client::Library::load(client::LibraryKind::Simulated);
        library_->simulator()->setTimeScale(20);
        client::SimulationOptions options;
        options.timeScale = 20;
        options.rigSettings = {
            {"seed", 3},      {"seeing", 0},     {"periodic_error", 0},      {"drift_ra", 0},
            {"drift_dec", 0}, {"hot_pixels", 0}, {"best_focus", BEST_FOCUS}, {"focus_position", BEST_FOCUS + 0.4}};
        client::applySimulation(*library_, options);
        focuser_ = client::simulatedFocuserOf(*library_, options);
        startServing(focuser_.get());
    }
    static void TearDownTestSuite() {
        Live::TearDownTestSuite();
        focuser_.reset();
        library_->simulator()->resetRig();
    }
    void SetUp() override {
        Live::SetUp();
        // Long enough for the stars to stand well above the rig's sky and noise.
        ASSERT_EQ(post(R"({"exposure_ms": 200, "focus_position": 50000})").first, 200);
    }

    // The mean HFR of a few frames taken at this focuser position, as the page is sent them.
    static double hfrAt(unsigned position) {
        double sum = 0;
        int frames = 0;
        std::uint64_t last = 0;
        while (frames < 3) {
            const json m = waitForFrame([&](const json &f) {
                return f["focus_position"] == position && f["sequence"].get<std::uint64_t>() > last &&
                       f["hfr"].is_number();
            });
            if (m.is_null()) return -1;
            last = m["sequence"];
            sum += m["hfr"].get<double>();
            ++frames;
        }
        return sum / frames;
    }

    static inline std::unique_ptr<client::SimulatedFocuser> focuser_;
};

TEST_F(LiveFocus, TheSettingsCarryTheFocuserRoundedToAWholeStep) {
    // The options said 50000.4; the position the page shows is a whole step, and the camera stands at it.
    const json settings = getJson("/settings");
    ASSERT_TRUE(settings.contains("focus_position")) << settings.dump();
    EXPECT_EQ(settings["focus_position"], BEST_FOCUS);
    EXPECT_EQ(focuser_->position(), BEST_FOCUS);
}

TEST_F(LiveFocus, TurningTheFocuserDrawsAVOfHfrAroundBestFocus) {
    // 0.02 pixels of defocus radius per step: 150 steps are a 3-pixel disc, 300 a 6-pixel one.
    const std::vector<unsigned> positions = {BEST_FOCUS - 300, BEST_FOCUS - 150, BEST_FOCUS, BEST_FOCUS + 150,
                                             BEST_FOCUS + 300};
    std::vector<double> hfr;
    for (const unsigned p : positions) {
        const auto [status, answer] = post(json({{"focus_position", p}}).dump());
        ASSERT_EQ(status, 200) << answer.dump();
        EXPECT_EQ(answer["focus_position"], p);
        EXPECT_EQ(focuser_->position(), p);
        hfr.push_back(hfrAt(p));
        ASSERT_GT(hfr.back(), 0) << "no frame with stars measured at " << p;
    }
    const std::string curve = ::testing::PrintToString(hfr);
    // Falling to best focus and rising after it, on both sides by much more than a frame's noise.
    EXPECT_GT(hfr[0], hfr[1] * 1.2) << curve;
    EXPECT_GT(hfr[1], hfr[2] * 1.2) << curve;
    EXPECT_GT(hfr[3], hfr[2] * 1.2) << curve;
    EXPECT_GT(hfr[4], hfr[3] * 1.2) << curve;
    // The same defocus either side of best focus is the same blur.
    EXPECT_NEAR(hfr[0] / hfr[4], 1.0, 0.2) << curve;
    EXPECT_NEAR(hfr[1] / hfr[3], 1.0, 0.2) << curve;
}

TEST_F(LiveFocus, PositionsOutsideTheTravelOrNotWholeStepsAreRefusedAndNothingMoves) {
    const json before = getJson("/settings");
    const char *const refused[] = {R"({"focus_position": -1})",      R"({"focus_position": 1000001})",
                                   R"({"focus_position": 50000.5})", R"({"focus_position": "50100"})",
                                   R"({"focus_position": null})",    R"({"focus_position": true})",
                                   R"({"focus_position": 1e300})",   R"({"focus_position": 50100, "gain": 101})"};
    for (const char *body : refused) {
        SCOPED_TRACE(body);
        const auto [status, answer] = post(body);
        EXPECT_EQ(status, 400);
        ASSERT_TRUE(answer.is_object());
        EXPECT_FALSE(answer["error"].get<std::string>().empty());
        EXPECT_EQ(answer["settings"], before);
        EXPECT_EQ(focuser_->position(), BEST_FOCUS);
    }
    const auto [status, answer] = post(R"({"focus_position": 1000001})");
    EXPECT_NE(answer["error"].get<std::string>().find("focus"), std::string::npos) << answer.dump();
    EXPECT_EQ(getJson("/settings"), before);
}

TEST_F(LiveFocus, AMoveWhileStoppedIsMadeAtOnceAndTheFramesTakeItWhenTheLoopRunsAgain) {
    ASSERT_EQ(postTo("/running", R"({"running": false})").first, 200);
    const auto [status, answer] = post(R"({"focus_position": 50250})");
    EXPECT_EQ(status, 202) << answer.dump();
    EXPECT_EQ(focuser_->position(), 50250u);
    ASSERT_EQ(postTo("/running", R"({"running": true})").first, 200);
    EXPECT_FALSE(waitForFrame([](const json &m) { return m["focus_position"] == 50250; }).is_null());
}

TEST_F(Live, WithoutTheRigThereIsNoFocuserToMove) {
    const json before = getJson("/settings");
    EXPECT_FALSE(before.contains("focus_position")) << before.dump();
    const auto [status, answer] = post(R"({"focus_position": 50000})");
    EXPECT_EQ(status, 400);
    EXPECT_NE(answer["error"].get<std::string>().find("no focuser"), std::string::npos) << answer.dump();
    EXPECT_EQ(getJson("/settings"), before);
    EXPECT_TRUE(getJson("/metrics")["focus_position"].is_null());
}

} // namespace
} // namespace korvelux::live
