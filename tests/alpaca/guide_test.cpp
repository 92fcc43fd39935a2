// guide_test.cpp: pulse guiding through the HTTP server to the simulated camera in this process, where the
// camera's own request counter shows what reached it.
#include "camera_device.h"
#include "http_server.h"
#include "router.h"
#include "server_process.h"

#include "korvelux/client/camera.h"
#include "korvelux/client/library.h"
#include "wire/request_codes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

namespace korvelux::alpaca::test {
namespace {

// The server's pieces as main() puts them together, on a free loopback port.
class InProcessServer {
  public:
    explicit InProcessServer(std::shared_ptr<client::Library> library)
        : device_([library] { return std::make_shared<client::Camera>(library); }), router_(device_, identity()),
          http_(router_, std::nullopt) {
        std::signal(SIGPIPE, SIG_IGN);
        port_ = http_.bind("127.0.0.1", 0);
        http_.start();
    }
    ~InProcessServer() { http_.stop(); }
    int port() const { return port_; }

  private:
    static ServerIdentity identity() {
        ServerIdentity id;
        id.version = "0.0.0";
        return id;
    }
    CameraDevice device_;
    Router router_;
    HttpServer http_;
    int port_ = 0;
};

TEST(PulseGuide, EachDirectionReachesTheCameraAndIsPulseGuidingFalls) {
    const auto library = client::Library::load(client::LibraryKind::Simulated);
    library->simulator()->setTimeScale(20);
    InProcessServer server(library);
    AlpacaClient client(server.port());
    ASSERT_EQ(client.put("connected", "Connected=true")["ErrorNumber"], 0);
    EXPECT_EQ(client.get("canpulseguide")["Value"], true);
    EXPECT_EQ(client.get("ispulseguiding")["Value"], false);

    for (int direction = 0; direction < 4; ++direction) {
        SCOPED_TRACE("direction " + std::to_string(direction));
        const unsigned before = library->simulator()->requestCount(REQ_GUIDE);
        ASSERT_EQ(client.put("pulseguide", "Direction=" + std::to_string(direction) + "&Duration=300")["ErrorNumber"],
                  0);
        EXPECT_EQ(library->simulator()->requestCount(REQ_GUIDE), before + 1);
        EXPECT_EQ(client.get("ispulseguiding")["Value"], true);
        bool fell = false;
        for (int i = 0; i < 500 && !fell; ++i) { // ten seconds at most
            fell = client.get("ispulseguiding")["Value"] == false;
            if (!fell) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(fell);
    }
    // During an exposure, too: the camera takes guide pulses while a frame is being taken.
    ASSERT_EQ(client.put("startexposure", "Duration=20&Light=true")["ErrorNumber"], 0);
    const unsigned before = library->simulator()->requestCount(REQ_GUIDE);
    EXPECT_EQ(client.put("pulseguide", "Direction=3&Duration=50")["ErrorNumber"], 0);
    EXPECT_EQ(library->simulator()->requestCount(REQ_GUIDE), before + 1);
    EXPECT_EQ(client.get("camerastate")["Value"], 2);
    client.put("abortexposure");
}

} // namespace
} // namespace korvelux::alpaca::test
