// live_fixture.h: the live view on the simulated camera in this process, served over loopback: one camera, loop and
// server shared by the tests of a process, and the requests the tests make of it.
#pragma once

#include "fixtures/http_test_client.h"
#include "live_client.h"
#include "live_feed.h"
#include "live_loop.h"
#include "live_server.h"

#include "korvelux/client/camera.h"
#include "korvelux/client/frame.h"
#include "korvelux/client/library.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace korvelux::live {

using namespace std::chrono_literals;
using http::test::HttpTestClient;
using nlohmann::json;

// 640 x 480 frames of the sensor's centre, a few milliseconds each, with camera time twenty times faster.
const char *const START_SETTINGS = R"({"exposure_ms": 5, "gain": 30, "binning": 1, "colour": false,
    "window": {"x": 704, "y": 528, "width": 640, "height": 480}})";

// One camera per process: the camera, the loop and an open server are shared by the tests.
class Live : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        library_ = client::Library::load(client::LibraryKind::Simulated);
        library_->simulator()->setTimeScale(20);
        startServing(nullptr);
    }
    // The camera, the loop (moving this focuser, if any) and the server, on the library loaded.
    static void startServing(client::SimulatedFocuser *focuser) {
        camera_ = std::make_unique<client::Camera>(library_);
        feed_ = std::make_shared<LiveFeed>();
        const SettingsChange start = changeSettings(LiveSettings{}, START_SETTINGS);
        loop_ = std::make_unique<LiveLoop>(
            *camera_, *start.settings, feed_,
            [](const std::string &m) { std::fprintf(stderr, "live: %s\n", m.c_str()); }, focuser);
        server_ = std::make_unique<LiveServer>(*loop_, feed_, ServerOptions{});
        port_ = server_->bind("127.0.0.1", 0);
        server_->start();
        loop_->start();
    }
    static void TearDownTestSuite() {
        loop_->stop();
        server_.reset();
        loop_.reset();
        camera_.reset();
    }
    void SetUp() override {
        // Every test starts from the same settings, taking frames, with the brightest star as the target.
        library_->simulator()->setDefocus(0);
        ASSERT_EQ(postTo("/running", R"({"running": true})").first, 200);
        ASSERT_EQ(postTo("/target", R"({"locked": false})").first, 200);
        ASSERT_EQ(post(START_SETTINGS).first, 200);
        ASSERT_FALSE(waitForFrame([](const json &) { return true; }).is_null()) << "no frame came";
    }

  public:
    // For the tests and their helpers.
    static std::pair<int, json> post(const std::string &body) { return postTo("/settings", body); }
    static std::pair<int, json> postTo(const std::string &path, const std::string &body) {
        HttpTestClient client(port_);
        const auto r = client.Post(path, {}, body, "application/json");
        if (!r) return {0, nullptr};
        return {r->status, json::parse(r->body, nullptr, false)};
    }
    static json getJson(const std::string &path) {
        HttpTestClient client(port_);
        const auto r = client.Get(path);
        if (!r || r->status != 200) return nullptr;
        return json::parse(r->body, nullptr, false);
    }
    // The metrics of the first frame that satisfies wanted, or null when none came within the limit.
    template <typename Wanted> static json waitForFrame(Wanted wanted, std::chrono::seconds limit = 20s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            const json m = getJson("/metrics");
            if (m.is_object() && wanted(m)) return m;
            std::this_thread::sleep_for(20ms);
        }
        return nullptr;
    }

  protected:
    static inline std::shared_ptr<client::Library> library_;
    static inline std::unique_ptr<client::Camera> camera_;
    static inline std::shared_ptr<LiveFeed> feed_;
    static inline std::unique_ptr<LiveLoop> loop_;
    static inline std::unique_ptr<LiveServer> server_;
    static inline int port_ = 0;
};

} // namespace korvelux::live
