// live_process_test.cpp: korvelux live as a user runs it: the URL on the first line, the page served, and each
// ending signal closing the camera and ending it within a second, a viewer's stream open or not; a credentials file
// anyone may read is refused.
#include "fixtures/http_test_client.h"
#include "live_client.h"
#include "tool_process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>

namespace korvelux::tool::test {
namespace {

using namespace std::chrono_literals;

// The tool's bound to end after a signal. A sanitizer build runs the tool's clean-up (threads joined, the library
// closed) several times slower, so there the bound is scaled.
#if KORVELUX_SANITIZED
constexpr auto ENDING_BOUND = 3s;
#else
constexpr auto ENDING_BOUND = 1s;
#endif

// The URL from the tool's first line, once it is there.
std::string waitForUrl(ToolProcess &tool, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        const std::string out = tool.outputSoFar();
        const auto newline = out.find('\n');
        if (newline != std::string::npos) return out.substr(0, newline);
        std::this_thread::sleep_for(20ms);
    }
    return {};
}

// The port of a URL http://127.0.0.1:PORT/, or 0 when the URL is not of that form.
int portOf(const std::string &url) {
    const std::string prefix = "http://127.0.0.1:";
    if (url.rfind(prefix, 0) != 0 || url.size() < prefix.size() + 2 || url.back() != '/') return 0;
    const std::string digits = url.substr(prefix.size(), url.size() - prefix.size() - 1);
    if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
    return std::stoi(digits);
}

TEST(LiveTool, EachEndingSignalClosesTheCameraWithinASecond) {
    struct Case {
        int signal;
        int status;
    };
    for (const Case c : {Case{SIGINT, 130}, Case{SIGTERM, 143}, Case{SIGHUP, 129}}) {
        SCOPED_TRACE(strsignal(c.signal));
        ScratchFolder folder;
        // Exposures of 3 s: the signal comes in the middle of one, which must be cancelled, not waited for.
        ToolProcess tool({"live", "--simulate", "--port", "0", "--exposure", "3000"}, folder);
        const std::string url = waitForUrl(tool, 60s);
        const int port = portOf(url);
        ASSERT_NE(port, 0) << "first line: " << url;
        http::test::HttpTestClient client(port);
        const auto page = client.Get("/");
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
        // A viewer with the stream open does not hold the end back.
        live::test::StreamReader viewer(port, "/stream.mjpg");
        ASSERT_TRUE(viewer.head());
        // The first frame has come: the loop is into the next exposure.
        ASSERT_TRUE(viewer.nextJpeg(10s));
        const auto sent = std::chrono::steady_clock::now();
        tool.sendSignal(c.signal);
        const ToolResult result = tool.wait();
        const auto took = std::chrono::steady_clock::now() - sent;
        EXPECT_LT(took, ENDING_BOUND) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        EXPECT_EQ(result.exitStatus, c.status) << result.err;
        EXPECT_TRUE(viewer.endsWithin(1s));
        EXPECT_NE(result.err.find("camera closed"), std::string::npos) << result.err;
        // On the loopback address no warning about an open server.
        EXPECT_EQ(result.err.find("warning"), std::string::npos) << result.err;
    }
}

// The status the tool serves, or null when it cannot be read.
nlohmann::json statusOf(int port) {
    http::test::HttpTestClient client(port);
    const auto r = client.Get("/status");
    if (!r || r->status != 200) return nullptr;
    return nlohmann::json::parse(r->body, nullptr, false);
}

// The first status that satisfies wanted within the limit; null when none did.
template <typename Wanted> nlohmann::json waitForStatus(int port, Wanted wanted, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        const nlohmann::json s = statusOf(port);
        if (s.is_object() && wanted(s)) return s;
        std::this_thread::sleep_for(20ms);
    }
    return nullptr;
}

TEST(LiveTool, APulledCableIsShownAsReconnectingAndTheFramesComeBackByThemselves) {
    ScratchFolder folder;
    ToolProcess tool({"live", "--simulate", "--port", "0", "--exposure", "20", "--roi", "704,528,640,480",
                      "--sim-fault", "replug_at_frame=5"},
                     folder);
    const int port = portOf(waitForUrl(tool, 60s));
    ASSERT_NE(port, 0);
    const nlohmann::json away = waitForStatus(
        port, [](const nlohmann::json &s) { return s["state"] == "reconnecting"; }, 60s);
    ASSERT_TRUE(away.is_object());
    EXPECT_FALSE(away["message"].get<std::string>().empty());
    const std::uint64_t last = away["frame_sequence"];
    const nlohmann::json back = waitForStatus(
        port, [&](const nlohmann::json &s) { return s["state"] != "reconnecting" && s["frame_sequence"] > last + 2; },
        60s);
    ASSERT_TRUE(back.is_object());
    EXPECT_NE(back["state"], "stopped") << back.dump();
    tool.sendSignal(SIGINT);
    const ToolResult result = tool.wait();
    EXPECT_EQ(result.exitStatus, 130);
    EXPECT_NE(result.err.find("the camera left"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("the camera is back"), std::string::npos) << result.err;
}

TEST(LiveTool, ACredentialsFileOthersMayReadIsRefusedBeforeTheCameraOpens) {
    ScratchFolder folder;
    const auto path = folder.path() / "live.auth";
    std::ofstream(path) << "astro:s3cret\n";
    chmod(path.c_str(), 0644);
    const ToolResult result = runTool({"live", "--simulate", "--port", "0", "--auth-file", path.string()}, folder);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_NE(result.err.find("--auth-file"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("s3cret"), std::string::npos) << result.err;
    EXPECT_TRUE(result.out.empty()) << result.out;
}

TEST(LiveTool, BadOptionsAreRefused) {
    ScratchFolder folder;
    for (const std::vector<std::string> &arguments :
         {std::vector<std::string>{"live", "--simulate", "--port", "70000"},
          std::vector<std::string>{"live", "--simulate", "--max-viewers", "0"},
          std::vector<std::string>{"live", "--simulate", "--exposure", "1.5"},
          std::vector<std::string>{"live", "--simulate", "--roi", "2000,0,100,100"}}) {
        const ToolResult result = runTool(arguments, folder);
        EXPECT_EQ(result.exitStatus, 2) << arguments.back() << ": " << result.err;
    }
}

} // namespace
} // namespace korvelux::tool::test
