// server_hostile_test.cpp: the server under clients that misbehave or are many: kept-open and pipelined requests,
// header floods, slow and idle connections, more clients than it serves, and SIGTERM while they hold on.
#include "server_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <thread>

namespace korvelux::alpaca::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

std::vector<std::string> withArguments(std::vector<std::string> extra) {
    std::vector<std::string> arguments = defaultServerArguments();
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
}

std::string get(const std::string &member, unsigned transaction) {
    return requestText("GET", "/api/v1/camera/0/" + member + "?ClientTransactionID=" + std::to_string(transaction));
}

std::string put(const std::string &member, const std::string &form) {
    return requestText("PUT", "/api/v1/camera/0/" + member, {{"Content-Type", "application/x-www-form-urlencoded"}},
                       form);
}

// Still serving: a fresh client is answered (401 when it has no credentials for a server that asks for them).
void expectServing(int port, int status = 200) {
    RawConnection probe(port);
    ASSERT_TRUE(probe.send(get("name", 1)));
    const Result answer = probe.read(30s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, status);
}

TEST(ServerConnections, PipelinedRequestsAreAllAnsweredInOrder) {
    ServerProcess server;
    RawConnection connection(server.port());
    ASSERT_TRUE(connection.send(put("connected", "Connected=true&ClientTransactionID=1")));
    ASSERT_TRUE(connection.read());
    for (const int count : {2, 3, 10, 51}) {
        std::string burst;
        for (int i = 0; i < count; ++i)
            burst += get("camerastate", static_cast<unsigned>(100 + i));
        ASSERT_TRUE(connection.send(burst));
        for (int i = 0; i < count; ++i) {
            const Result answer = connection.read();
            ASSERT_TRUE(answer) << count << " at once: answer " << i << " missing";
            ASSERT_EQ(answer->status, 200);
            EXPECT_EQ(json::parse(answer->body)["ClientTransactionID"], 100 + i);
        }
    }
    // A PUT then a GET in one write: the GET sees what the PUT set.
    ASSERT_TRUE(connection.send(put("binx", "BinX=2&ClientTransactionID=7") + get("biny", 8)));
    const Result first = connection.read();
    const Result second = connection.read();
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(json::parse(first->body)["ErrorNumber"], 0);
    EXPECT_EQ(json::parse(second->body)["Value"], 2);
    EXPECT_EQ(json::parse(second->body)["ClientTransactionID"], 8);
}

TEST(ServerConnections, OversizedHeadsAndBodiesAreRefusedWithoutAuthentication) {
    for (const bool withAuth : {false, true}) {
        char pattern[] = "/tmp/korvelux-alpaca-auth-XXXXXX";
        const int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "u:p\n", 4), 4);
        close(fd);
        ServerProcess server(withAuth ? withArguments({"--auth-file", pattern}) : defaultServerArguments());
        {
            // 40,000 header lines: refused once the head passes the connection's memory, never served.
            RawConnection flood(server.port());
            std::string head = "GET /api/v1/camera/0/name HTTP/1.1\r\nHost: x\r\n";
            for (int i = 0; i < 40000; ++i)
                head += "X-Filler-" + std::to_string(i) + ": some value\r\n";
            flood.send(head + "\r\n"); // the server may close before it is all sent
            const Result answer = flood.read(30s);
            if (answer) {
                EXPECT_GE(answer->status, 400) << "with auth " << withAuth;
            }
            EXPECT_TRUE(flood.closedWithin(30s));
        }
        {
            // One header line far too long.
            RawConnection longLine(server.port());
            longLine.send("GET /api/v1/camera/0/name HTTP/1.1\r\nX-Long: " + std::string(1 << 20, 'a') + "\r\n\r\n");
            const Result answer = longLine.read(30s);
            if (answer) {
                EXPECT_GE(answer->status, 400);
            }
            EXPECT_TRUE(longLine.closedWithin(30s));
        }
        {
            // A body declared too large is refused before it is sent; a chunked one once past the limit.
            RawConnection declared(server.port());
            declared.send("PUT /api/v1/camera/0/binx HTTP/1.1\r\nHost: x\r\nContent-Length: 100000000\r\n"
                          "Content-Type: application/x-www-form-urlencoded\r\n\r\nBinX=1");
            const Result answer = declared.read(30s);
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->status, withAuth ? 401 : 413);
        }
        if (!withAuth) {
            RawConnection chunked(server.port());
            std::string request = "PUT /api/v1/camera/0/binx HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
                                  "Content-Type: application/x-www-form-urlencoded\r\n\r\n";
            for (int i = 0; i < 40; ++i)
                request += "1000\r\n" + std::string(0x1000, 'a') + "\r\n";
            chunked.send(request + "0\r\n\r\n");
            const Result answer = chunked.read(30s);
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->status, 413);
        }
        expectServing(server.port(), withAuth ? 401 : 200);
        unlink(pattern);
    }
}

TEST(ServerConnections, SlowAndIdleConnectionsCostNoWorkerAndAreClosedAtTheirDeadlines) {
    ServerProcess server(withArguments({"--idle-timeout", "2", "--request-timeout", "2"}));
    std::vector<std::unique_ptr<RawConnection>> idle;
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 30; ++i) {
        idle.push_back(std::make_unique<RawConnection>(server.port()));
        slow.push_back(std::make_unique<RawConnection>(server.port()));
        slow.back()->send("GET /api/v1/camera/0/name HTTP/1.1\r\n");
    }
    // Sixty connections hold on, more than there are workers: a client polling is answered all the while.
    AlpacaClient client(server.port());
    for (int i = 0; i < 10; ++i) {
        for (auto &s : slow)
            s->send("X");
        EXPECT_EQ(client.get("name")["ErrorNumber"], 0);
        std::this_thread::sleep_for(100ms);
    }
    // A byte now and then does not keep a request alive past its deadline, nor silence an idle one.
    for (int second = 0; second < 4; ++second) {
        for (auto &s : slow)
            s->send("X");
        std::this_thread::sleep_for(1s);
    }
    for (auto &s : slow)
        EXPECT_TRUE(s->closedWithin(5s));
    for (auto &c : idle)
        EXPECT_TRUE(c->closedWithin(5s));
    expectServing(server.port());
}

// Held open, answered once: the server has surely taken it.
std::unique_ptr<RawConnection> heldFrom(int port, const std::string &source, unsigned transaction) {
    auto held = std::make_unique<RawConnection>(port, source);
    EXPECT_TRUE(held->send(get("name", transaction)));
    const Result answer = held->read(10s);
    EXPECT_TRUE(answer && answer->status == 200) << "from " << source;
    return held;
}

TEST(ServerConnections, BeyondTheConnectionLimitsConnectionsAreRefusedAtOnce) {
    ServerProcess server(withArguments({"--max-clients", "6", "--max-clients-per-address", "3"}));
    // Three from one address fill its share; the fourth from there is closed as it is accepted, unanswered.
    std::vector<std::unique_ptr<RawConnection>> held;
    for (unsigned i = 0; i < 3; ++i)
        held.push_back(heldFrom(server.port(), "127.0.0.2", i));
    RawConnection fourth(server.port(), "127.0.0.2");
    fourth.send(get("name", 1)); // may fail: the server may have closed it already
    EXPECT_FALSE(fourth.read(10s));
    EXPECT_TRUE(fourth.closedWithin(10s));
    {
        RawConnection other(server.port(), "127.0.0.3");
        ASSERT_TRUE(other.send(get("name", 2)));
        const Result answer = other.read(10s);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
    }
    // Six in all fill the server (three from .2, one each from .4 to .6). A newcomer from an address holding none
    // is taken in place of an idle one of the address holding most; one from an address already holding as many
    // as the heaviest after that is refused.
    for (unsigned i = 0; i < 3; ++i)
        held.push_back(heldFrom(server.port(), "127.0.0." + std::to_string(4 + i), 10 + i));
    {
        RawConnection seventh(server.port(), "127.0.0.9");
        ASSERT_TRUE(seventh.send(get("name", 3)));
        const Result answer = seventh.read(10s);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_TRUE(held[0]->closedWithin(10s)) << "the oldest of 127.0.0.2 made room";
        RawConnection eighth(server.port(), "127.0.0.4");
        eighth.send(get("name", 4));
        EXPECT_FALSE(eighth.read(10s));
    }
    // The held connections themselves are served.
    ASSERT_TRUE(held[1]->send(get("name", 5)));
    const Result answer = held[1]->read(10s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    held.clear();
    expectServing(server.port());
}

TEST(ServerConnections, ManyClientsAtOnceAreEachAnsweredOrRefusedAtOnce) {
    ServerProcess server;
    std::vector<std::unique_ptr<RawConnection>> clients;
    for (int i = 0; i < 48; ++i) {
        clients.push_back(std::make_unique<RawConnection>(server.port()));
        ASSERT_TRUE(clients.back()->isOpen());
    }
    // All send at once; every one gets an answer (200, or 503 when the queue is full), none waits unanswered.
    for (auto &c : clients)
        ASSERT_TRUE(c->send(get("camerastate", 1) + get("name", 2)));
    int answered = 0;
    for (auto &c : clients)
        for (int i = 0; i < 2; ++i) {
            const Result answer = c->read(30s);
            if (!answer) break;
            EXPECT_TRUE(answer->status == 200 || answer->status == 503) << answer->status;
            ++answered;
            if (answer->status == 503) break;
        }
    EXPECT_GE(answered, 48);
}

// Clients that ask for an image and never read it, a new frame between each four: the frames kept for them are
// capped, the memory stays bounded, and a download whose frame was let go ends short instead of sending another.
TEST(ServerConnections, UnreadDownloadsKeepAFewFramesAtMost) {
    ServerProcess server;
    AlpacaClient client(server.port());
    ASSERT_EQ(client.put("connected", "Connected=true")["ErrorNumber"], 0);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Under an emulator its own translated code is resident in the server's process too: there the bound holds for
    // what the connections add to the connected server.
#if defined(KORVELUX_UNDER_EMULATOR)
    const double baseMegabytes = server.residentMegabytes();
#else
    const double baseMegabytes = 0;
#endif
#endif
    std::vector<std::unique_ptr<RawConnection>> unread;
    // Nearly all the connections the server takes (248 of 256), from four addresses (62 of 64 each).
    for (int frame = 0; frame < 62; ++frame) {
        ASSERT_EQ(client.put("startexposure", "Duration=0.001&Light=true")["ErrorNumber"], 0);
        ASSERT_TRUE(client.waitForImage());
        for (int i = 0; i < 4; ++i) {
            unread.push_back(
                std::make_unique<RawConnection>(server.port(), "127.0.4." + std::to_string(1 + frame % 4), 4096));
            ASSERT_TRUE(unread.back()->send(
                requestText("GET", "/api/v1/camera/0/imagearray", {{"Accept", "application/imagebytes"}})));
        }
        // Each was taken in hand: the server answers a request behind it on the same address.
        ASSERT_EQ(client.get("camerastate")["ErrorNumber"], 0);
    }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // A sanitizer's shadow memory is resident too; what is kept alive is checked below either way.
    EXPECT_LT(server.residentMegabytes() - baseMegabytes, 64.0);
#endif
    // The first frame's downloads end short; the latest's come whole.
    const Result first = unread.front()->read(30s);
    EXPECT_FALSE(first) << "a download of a frame let go was sent whole";
    const Result last = unread.back()->read(30s);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->status, 200);
    EXPECT_EQ(last->body.size(), 44u + 2048u * 1536u);
}

TEST(ServerShutdown, SigtermEndsServingWhateverTheClientsHoldOpen) {
    ServerProcess server;
    AlpacaClient client(server.port());
    ASSERT_EQ(client.put("connected", "Connected=true")["ErrorNumber"], 0);
    ASSERT_EQ(client.put("startexposure", "Duration=30&Light=true")["ErrorNumber"], 0);
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 20; ++i) {
        held.push_back(std::make_unique<RawConnection>(server.port()));
        if (i % 2 == 0) held.back()->send("GET /api/v1/camera/0/name HTTP/1.1\r\nX-Slow: ");
    }
    // A kept-open connection that has been answered once; opened after the others, so the server has taken
    // them all by the time it answers (connections are accepted in the order they came).
    RawConnection kept(server.port());
    ASSERT_TRUE(kept.send(get("name", 1)));
    ASSERT_TRUE(kept.read());
    server.signal(SIGTERM);
    // The idle time-out (30 s by default) must not hold the exit back.
    EXPECT_EQ(server.waitForExit(5s), 0) << server.output();
    EXPECT_TRUE(kept.closedWithin(1s));
}

} // namespace
} // namespace korvelux::alpaca::test
