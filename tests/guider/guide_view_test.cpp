// guide_view_test.cpp: the guiding page's endpoints while the guider guides the simulated camera, and its refusal
// of a name that is not this machine's.
#include "guider_fixture.h"
#include "phd2_client.h"

#ifdef KORVELUX_GUIDE_VIEW
#include "guide_view.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvelux::guider::test {
namespace {

// One GET on 127.0.0.1: the status code and the body.
std::pair<int, std::string> get(unsigned port, const std::string &path, const std::string &host = "127.0.0.1") {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval limit{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return {0, {}};
    }
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char chunk[65536];
    for (ssize_t n; (n = recv(fd, chunk, sizeof chunk, 0)) > 0;)
        answer.append(chunk, std::size_t(n));
    close(fd);
    const auto space = answer.find(' ');
    const auto body = answer.find("\r\n\r\n");
    if (space == std::string::npos || body == std::string::npos) return {0, answer};
    return {std::atoi(answer.c_str() + space + 1), answer.substr(body + 4)};
}

TEST_F(GuiderTest, TheGuidingPageShowsTheStateTheStepsAndTheStar) {
    start();
    GuideView view(*guider_, "127.0.0.1", 0);
    Phd2Client client(server_->port());
    ASSERT_FALSE(client.waitEvent("AppState", 10s).is_null());
    ASSERT_EQ(client.call("guide", {{{"pixels", 1.5}, {"time", 1}, {"timeout", 120}}, false})["result"], 0);
    ASSERT_FALSE(client.waitEvent("SettleDone", 120s).is_null());
    ASSERT_FALSE(client.waitEvent("GuideStep").is_null());

    const auto [pageStatus, page] = get(view.port(), "/");
    EXPECT_EQ(pageStatus, 200);
    EXPECT_NE(page.find("korvelux guiding"), std::string::npos);
    const auto [status, body] = get(view.port(), "/status");
    ASSERT_EQ(status, 200) << body;
    const json s = json::parse(body, nullptr, false);
    ASSERT_TRUE(s.is_object()) << body;
    EXPECT_EQ(s["state"], "Guiding");
    EXPECT_EQ(s["pixelScale"], 1.5);
    EXPECT_FALSE(s["steps"].empty());
    EXPECT_TRUE(s["rms"]["total"].is_number());
    const auto [starStatus, star] = get(view.port(), "/star");
    EXPECT_EQ(starStatus, 200);
    EXPECT_EQ(json::parse(star, nullptr, false)["width"], 48);
    EXPECT_EQ(get(view.port(), "/nothing").first, 404);
    // A page of another site reaching this port under its own name (DNS rebinding) is refused.
    EXPECT_EQ(get(view.port(), "/status", "evil.example").first, 421);
}

} // namespace
} // namespace korvelux::guider::test
#endif
