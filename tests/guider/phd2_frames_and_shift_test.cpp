// phd2_frames_and_shift_test.cpp: a single frame taken and saved through the PHD2 protocol, and a lock position
// that moves while guiding (lock shift), with the error answers each gives for bad parameters.
#include "guider_fixture.h"
#include "phd2_client.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace korvelux::guider::test {
namespace {

namespace fs = std::filesystem;

// A FITS file's header cards, up to END.
std::string fitsHeader(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto end = bytes.find("END     ");
    return bytes.substr(0, end == std::string::npos ? 0 : end);
}

// The value of an integer card such as NAXIS1, or -1.
long fitsInteger(const std::string &header, const std::string &key) {
    for (std::size_t at = 0; at + 80 <= header.size(); at += 80) {
        const std::string card = header.substr(at, 80);
        if (card.compare(0, 8, key + std::string(8 - key.size(), ' ')) == 0) return std::stol(card.substr(10, 20));
    }
    return -1;
}

class GuiderFramesTest : public GuiderTest {
  protected:
    void SetUp() override {
        GuiderTest::SetUp();
        folder_ = fs::temp_directory_path() /
                  ("korvelux-guider-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                   std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::remove_all(folder_);
    }
    void TearDown() override {
        GuiderTest::TearDown();
        fs::remove_all(folder_);
    }
    GuiderSettings settingsSavingHere() {
        GuiderSettings s = quickSettings();
        s.saveFolder = folder_;
        return s;
    }
    fs::path folder_;
};

TEST_F(GuiderFramesTest, CapturesASingleFrameOfTheExposureAndSubframeAskedAndSavesItAsFits) {
    start(settingsSavingHere());
    Phd2Client client(server_->port());
    ASSERT_FALSE(client.waitEvent("AppState", 10s).is_null());
    EXPECT_EQ(client.call("save_image")["error"]["code"], 1); // no frame yet

    // Bad parameters answer "invalid params" and take no frame.
    for (const json &bad :
         {json{{"exposure", -5}}, json{{"exposure", 1.5}}, json{{"exposure", "long"}}, json{{"subframe", {0, 0, 64}}},
          json{{"subframe", {0, 0, 8, 8}}}, json{{"subframe", {-2, 0, 64, 64}}}, json{{"subframe", "all"}}})
        EXPECT_EQ(client.call("capture_single_frame", bad)["error"]["code"], -32602) << bad.dump();
    // Off the 1024 x 768 frame: refused by the guider.
    EXPECT_EQ(client.call("capture_single_frame", {{"subframe", {1000, 0, 64, 64}}})["error"]["code"], 1);

    EXPECT_EQ(client.call("capture_single_frame", {{"exposure", 300}})["result"], 0);
    const json done = client.waitEvent("SingleFrameComplete");
    ASSERT_FALSE(done.is_null());
    EXPECT_EQ(done["Success"], true) << done.dump();
    EXPECT_EQ(client.call("get_app_state")["result"], "Stopped");
    // A path given by the client is not one the guider writes to.
    const json saved = client.call("save_image", {{"filename", "/tmp/korvelux-chosen-by-client.fits"}});
    ASSERT_TRUE(saved["result"].is_object()) << saved.dump();
    const fs::path file = saved["result"]["filename"].get<std::string>();
    EXPECT_EQ(file.parent_path(), folder_);
    EXPECT_FALSE(fs::exists("/tmp/korvelux-chosen-by-client.fits"));
    const std::string header = fitsHeader(file);
    EXPECT_EQ(fitsInteger(header, "NAXIS1"), 1024);
    EXPECT_EQ(fitsInteger(header, "NAXIS2"), 768);
    EXPECT_NE(header.find("EXPTIME ="), std::string::npos);
    // Saved again: a new file, the first kept.
    const fs::path again = client.call("save_image")["result"]["filename"].get<std::string>();
    EXPECT_NE(again, file);
    EXPECT_TRUE(fs::exists(file));

    // A subframe, in the frame's pixels, by position as Ekos would send it.
    EXPECT_EQ(client.call("capture_single_frame", {200, {100, 50, 64, 48}})["result"], 0);
    ASSERT_EQ(client.waitEvent("SingleFrameComplete")["Success"], true);
    const fs::path part = client.call("save_image")["result"]["filename"].get<std::string>();
    EXPECT_EQ(fitsInteger(fitsHeader(part), "NAXIS1"), 64);
    EXPECT_EQ(fitsInteger(fitsHeader(part), "NAXIS2"), 48);

    // Not while looping; looping's own frames are what save_image saves then.
    EXPECT_EQ(client.call("loop")["result"], 0);
    ASSERT_FALSE(client.waitEvent("LoopingExposures").is_null());
    EXPECT_EQ(client.call("capture_single_frame")["error"]["code"], 1);
    const fs::path looped = client.call("save_image")["result"]["filename"].get<std::string>();
    EXPECT_EQ(fitsInteger(fitsHeader(looped), "NAXIS1"), 1024);
    EXPECT_EQ(client.call("stop_capture")["result"], 0);
}

TEST_F(GuiderFramesTest, SaveImageWritesNothingThroughASaveFolderThatIsALink) {
    // A link planted where the folder would be (in a shared temporary folder, by anyone) is not followed.
    const fs::path target = folder_.string() + "-target";
    fs::create_directories(target);
    fs::create_directory_symlink(target, folder_);
    start(settingsSavingHere());
    Phd2Client client(server_->port());
    ASSERT_FALSE(client.waitEvent("AppState", 10s).is_null());
    EXPECT_EQ(client.call("capture_single_frame")["result"], 0);
    ASSERT_EQ(client.waitEvent("SingleFrameComplete")["Success"], true);
    const json refused = client.call("save_image");
    EXPECT_EQ(refused["error"]["code"], 1) << refused.dump();
    EXPECT_TRUE(fs::is_empty(target));
    fs::remove(folder_);
    fs::remove_all(target);
}

TEST_F(GuiderFramesTest, TheLockMovesAtTheShiftRateWhileGuidingAndTheStarFollowsIt) {
    start(settingsSavingHere());
    Phd2Client client(server_->port());
    ASSERT_FALSE(client.waitEvent("AppState", 10s).is_null());
    EXPECT_EQ(client.call("get_lock_shift_enabled")["result"], false);
    EXPECT_EQ(client.call("get_lock_shift_params")["result"],
              (json{{"enabled", false}, {"rate", {0.0, 0.0}}, {"units", "arcsec/hr"}, {"axes", "RA/Dec"}}));
    for (const json &bad :
         {json{{"rate", {1, 2, 3}}, {"units", "pixels/hr"}, {"axes", "X/Y"}},
          json{{"rate", {"a", 2}}, {"units", "pixels/hr"}, {"axes", "X/Y"}},
          json{{"rate", {1e9, 0}}, {"units", "pixels/hr"}, {"axes", "X/Y"}},
          json{{"rate", {1, 2}}, {"units", "furlongs/fortnight"}, {"axes", "X/Y"}},
          json{{"rate", {1, 2}}, {"units", "pixels/hr"}, {"axes", "Alt/Az"}}, json{{"rate", {1, 2}}, {"axes", "X/Y"}}})
        EXPECT_EQ(client.call("set_lock_shift_params", bad)["error"]["code"], -32602) << bad.dump();
    EXPECT_EQ(client.call("set_lock_shift_enabled", {"yes"})["error"]["code"], -32602);

    // 1,800 px/hr along +x: 0.5 px per second of camera time, about 0.6 px a frame.
    constexpr double RATE = 1800.0 / 3600;
    EXPECT_EQ(
        client.call("set_lock_shift_params", {{"rate", {1800, 0}}, {"units", "pixels/hr"}, {"axes", "X/Y"}})["result"],
        0);
    EXPECT_EQ(client.call("get_lock_shift_params")["result"]["axes"], "X/Y");
    EXPECT_EQ(client.call("guide", {{{"pixels", 1.5}, {"time", 1}, {"timeout", 120}}, false})["result"], 0);
    const json settled = client.waitEvent("SettleDone", 120s);
    ASSERT_FALSE(settled.is_null());
    ASSERT_EQ(settled["Status"], 0) << settled.dump();

    EXPECT_EQ(client.call("set_lock_shift_enabled", {true})["result"], 0);
    EXPECT_EQ(client.call("get_lock_shift_enabled")["result"], true);
    const json from = client.call("get_lock_position")["result"];
    const json first = client.waitEvent("GuideStep");
    json last;
    for (int i = 0; i < 8; ++i)
        last = client.waitEvent("GuideStep");
    ASSERT_FALSE(last.is_null());
    const json to = client.call("get_lock_position")["result"];
    const double moved = to[0].get<double>() - from[0].get<double>();
    const double between = last["Time"].get<double>() - first["Time"].get<double>();
    // Camera seconds per frame: a slow host (a sanitizer) stretches them, and the lock moves further each frame.
    const double frame = between / 8;
    // The lock moved from before the first step to the last (or one later): by the rate over at least the steps'
    // span and at most three frames more.
    EXPECT_GE(moved, RATE * between * 0.95);
    EXPECT_LE(moved, RATE * (between + 3 * frame));
    EXPECT_NEAR(to[1].get<double>(), from[1].get<double>(), 1e-9);
    // The guider keeps the star on the moving lock, behind it by a few frames' move at most (a proportional
    // correction of 0.7 of each frame's error lags a steady motion by about 1.4 frames' move, and the seeing adds
    // its own).
    EXPECT_LT(std::hypot(last["dx"].get<double>(), last["dy"].get<double>()), 1.5 + 3 * RATE * frame) << last.dump();

    EXPECT_EQ(client.call("set_lock_shift_enabled", {false})["result"], 0);
    const json stopped = client.call("get_lock_position")["result"];
    client.waitEvent("GuideStep");
    ASSERT_FALSE(client.waitEvent("GuideStep").is_null());
    EXPECT_EQ(client.call("get_lock_position")["result"], stopped);
    EXPECT_EQ(client.call("stop_capture")["result"], 0);
}

} // namespace
} // namespace korvelux::guider::test
