// connection_limits_test.cpp: floods of silent and trickling connections from one address and from many, while a
// client on another address is served; hundreds at once, each answered or refused at once; the first-line deadline.
#include "fixtures/http_test_client.h"
#include "http_test_server.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

namespace korvelux::http {
namespace {

using test::RawConnection;
using test::requestText;
using namespace std::chrono_literals;

using Connections = std::vector<std::unique_ptr<RawConnection>>;

Connections openFrom(int port, const std::string &source, int count, const std::string &firstBytes = {}) {
    Connections out;
    for (int i = 0; i < count; ++i) {
        out.push_back(std::make_unique<RawConnection>(port, source));
        if (!firstBytes.empty()) out.back()->send(firstBytes);
    }
    return out;
}

// A fresh client on 127.0.0.1, answered in full.
void expectProbeServed(int port, int times) {
    for (int i = 0; i < times; ++i) {
        RawConnection probe(port, "127.0.0.1");
        ASSERT_TRUE(probe.send(requestText("GET", "/probe")));
        const test::Result answer = probe.read(10s);
        ASSERT_TRUE(answer) << "probe " << i;
        EXPECT_EQ(answer->status, 200);
    }
}

ServerLimits small() {
    ServerLimits limits;
    limits.connections.maxConnections = 48;
    limits.connections.maxPerAddress = 12;
    limits.connections.firstByteTimeout = 60s; // the floods below must stay for the whole test
    limits.connections.requestTimeout = 60s;
    return limits;
}

TEST(ConnectionLimits, OneAddressHoldsItsShareAndNoMore) {
    std::signal(SIGPIPE, SIG_IGN);
    test::EchoServer echo(small());
    // 100 silent and 100 trickling from one address: twelve are taken, the rest closed as they are accepted.
    Connections silent = openFrom(echo.port, "127.0.0.2", 100);
    Connections trickling = openFrom(echo.port, "127.0.0.3", 100, "GET /slow HTTP/1.1\r\nX-Slow: ");
    for (auto &t : trickling)
        t->send("a");
    expectProbeServed(echo.port, 20);
    // The ones taken are served when they ask; the others were refused, so reading them ends at once.
    int served = 0;
    for (auto &c : silent) {
        c->send(requestText("GET", "/late"));
        if (const test::Result answer = c->read(10s); answer && answer->status == 200) ++served;
    }
    EXPECT_EQ(served, 12);
    int open = 0;
    for (auto &t : trickling) {
        t->send("\r\nHost: x\r\n\r\n");
        if (const test::Result answer = t->read(10s); answer && answer->status == 200) ++open;
    }
    EXPECT_EQ(open, 12);
}

TEST(ConnectionLimits, AFloodFromManyAddressesMakesRoomForANewcomer) {
    std::signal(SIGPIPE, SIG_IGN);
    test::EchoServer echo(small());
    // Ten addresses, each filling its share, silent or trickling: more than the server holds.
    std::vector<Connections> floods;
    for (int a = 0; a < 10; ++a)
        floods.push_back(openFrom(echo.port, "127.0.1." + std::to_string(a + 1), 12,
                                  a % 2 == 0 ? std::string() : "GET /slow HTTP/1.1\r\n"));
    // Each newcomer takes the place of an idle connection of a heavy address.
    expectProbeServed(echo.port, 20);
}

TEST(ConnectionLimits, FourHundredAtOnceAreEachAnsweredOrRefusedAtOnce) {
    std::signal(SIGPIPE, SIG_IGN);
    test::EchoServer echo; // the defaults: 256 in all, 64 from one address
    Connections clients;
    for (int i = 0; i < 400; ++i) {
        clients.push_back(std::make_unique<RawConnection>(echo.port, "127.0.2." + std::to_string(1 + i % 8)));
        clients.back()->send(requestText("GET", "/many"));
    }
    int answered = 0;
    int refused = 0;
    for (auto &c : clients) {
        if (const test::Result answer = c->read(30s)) {
            // 503 when 64 requests already wait for a thread: answered at once too.
            EXPECT_TRUE(answer->status == 200 || answer->status == 503) << answer->status;
            ++answered;
        } else {
            EXPECT_TRUE(c->closedWithin(1s)); // ended, not waiting
            ++refused;
        }
    }
    // Eight addresses of 50: the server takes 256 at once (32 from each). A 503 closes its connection and makes
    // room, so under load a few more may be taken, never fewer.
    EXPECT_GE(answered, 256);
    EXPECT_EQ(answered + refused, 400);
    clients.clear();
    expectProbeServed(echo.port, 1);
}

TEST(ConnectionLimits, ASilentConnectionIsClosedAtTheFirstLineDeadline) {
    ServerLimits limits;
    limits.connections.firstByteTimeout = 1s;
    test::EchoServer echo(limits);
    RawConnection silent(echo.port);
    RawConnection answered(echo.port);
    ASSERT_TRUE(answered.send(requestText("GET", "/first")));
    ASSERT_TRUE(answered.read(10s));
    EXPECT_TRUE(silent.closedWithin(20s));
    // Once answered, a kept-open connection waits under the idle deadline (30 s), not the first-line one: it is
    // still served after the silent one was closed.
    ASSERT_TRUE(answered.send(requestText("GET", "/second")));
    const test::Result again = answered.read(10s);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->body, "path /second\n");
}

} // namespace
} // namespace korvelux::http
