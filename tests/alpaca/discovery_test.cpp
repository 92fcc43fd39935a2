// discovery_test.cpp: the discovery answer, and the responder answering over loopback.
#include "discovery.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace korvelux::alpaca {
namespace {

TEST(Discovery, AnswersOnlyTheDiscoveryMessage) {
    EXPECT_EQ(discoveryAnswer("alpacadiscovery1", 11111), "{\"AlpacaPort\":11111}");
    // The match is exact: a shortened message, another digit, upper case, a trailing newline and a
    // leading character each give an empty answer, which stands for no reply.
    for (const char *other :
         {"", "alpacadiscovery", "alpacadiscovery2", "ALPACADISCOVERY1", "alpacadiscovery1\n", "xalpacadiscovery1"})
        EXPECT_EQ(discoveryAnswer(other, 11111), "") << other;
}

// Sends one datagram to the responder and returns the answer, or nothing within a second.
std::optional<std::string> ask(int family, const char *address, std::uint16_t port, const std::string &message) {
    const int fd = socket(family, SOCK_DGRAM, 0);
    if (fd < 0) return std::nullopt;
    // sockaddr_storage is large and aligned enough for either family, and zeroing it clears the
    // fields not set below, such as the IPv6 scope.
    sockaddr_storage to{};
    socklen_t length = 0;
    if (family == AF_INET) {
        auto *in = reinterpret_cast<sockaddr_in *>(&to);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        inet_pton(AF_INET, address, &in->sin_addr);
        length = sizeof(sockaddr_in);
    } else {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&to);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        inet_pton(AF_INET6, address, &in6->sin6_addr);
        length = sizeof(sockaddr_in6);
    }
    // Stays empty if the send fails, the wait runs out or the datagram received is empty, so
    // callers see all of these as no answer.
    std::optional<std::string> answer;
    if (sendto(fd, message.data(), message.size(), 0, reinterpret_cast<sockaddr *>(&to), length) ==
        static_cast<ssize_t>(message.size())) {
        pollfd p{fd, POLLIN, 0};
        // poll limits the wait to 1000 ms; recv alone would block for good when the responder
        // rightly stays silent.
        if (poll(&p, 1, 1000) == 1) {
            char buffer[256];
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n > 0) answer = std::string(buffer, static_cast<std::size_t>(n));
        }
    }
    close(fd);
    return answer;
}

TEST(Discovery, ResponderAnswersOverIpv4LoopbackAndIgnoresOtherDatagrams) {
    // Port 0 lets the system choose a free port, read back through port(). 4321 is only the number
    // announced in the answer; nothing has to listen there.
    DiscoveryResponder responder("127.0.0.1", 0, 4321);
    ASSERT_NE(responder.port(), 0);
    EXPECT_FALSE(ask(AF_INET, "127.0.0.1", responder.port(), "hello"));
    // A datagram far longer than the question must be ignored too. The real question that follows
    // shows that the responder still runs after both.
    EXPECT_FALSE(ask(AF_INET, "127.0.0.1", responder.port(), std::string(4000, 'a')));
    const auto answer = ask(AF_INET, "127.0.0.1", responder.port(), "alpacadiscovery1");
    ASSERT_TRUE(answer);
    // Compared as parsed JSON, so spacing in the answer does not matter.
    EXPECT_EQ(nlohmann::json::parse(*answer), nlohmann::json({{"AlpacaPort", 4321}}));
}

TEST(Discovery, ResponderAnswersOverIpv6LoopbackWhereTheHostHasIt) {
    // The optional lets the responder be built inside the try block and still live until the end
    // of the test.
    std::optional<DiscoveryResponder> responder;
    try {
        responder.emplace("::1", 0, 4322);
    } catch (const std::runtime_error &e) {
        // The skip also returns from the test, so the code below runs only with a responder in
        // place. An exception of a type other than std::runtime_error is not caught and fails the
        // test.
        GTEST_SKIP() << "no IPv6 loopback here: " << e.what();
    }
    const auto answer = ask(AF_INET6, "::1", responder->port(), "alpacadiscovery1");
    ASSERT_TRUE(answer);
    EXPECT_EQ(nlohmann::json::parse(*answer)["AlpacaPort"], 4322);
}

} // namespace
} // namespace korvelux::alpaca
