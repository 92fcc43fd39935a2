// embedded_http_server_test.cpp: the HTTP layer alone: a live stream that waits for data without a thread, the cap
// on live streams, and a handler's answer to pipelined requests.
#include "fixtures/http_test_client.h"
#include "http/embedded_http_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <thread>

namespace korvelux::http {
namespace {

using test::RawConnection;
using test::requestText;
using namespace std::chrono_literals;

// Server-Sent Events fed from another thread: "data: N" lines, three of them, then the end.
class Ticker : public ResponseStream {
  public:
    long read(char *buffer, std::size_t capacity) override {
        std::lock_guard lock(mutex_);
        if (pending_.empty()) return sent_ == 3 ? -1 : 0;
        const std::size_t n = std::min(capacity, pending_.size());
        pending_.copy(buffer, n);
        pending_.erase(0, n);
        return static_cast<long>(n);
    }
    void tick() {
        {
            std::lock_guard lock(mutex_);
            pending_ += "data: " + std::to_string(++sent_) + "\n\n";
        }
        wake();
    }

  private:
    std::mutex mutex_;
    std::string pending_;
    int sent_ = 0;
};

TEST(EmbeddedHttpServer, LiveStreamsWaitWithoutAThreadAndAreCapped) {
    std::signal(SIGPIPE, SIG_IGN);
    std::mutex mutex;
    std::vector<std::shared_ptr<Ticker>> tickers;
    ServerLimits limits;
    limits.workers = 1; // a stream waiting for data must not hold it
    limits.maxStreams = 2;
    EmbeddedHttpServer server(
        [&](Request &request) {
            if (request.path != "/events") return Response::text(200, "path " + request.path);
            Response r;
            r.contentType = "text/event-stream";
            auto ticker = std::make_shared<Ticker>();
            r.stream = ticker;
            std::lock_guard lock(mutex);
            tickers.push_back(ticker);
            return r;
        },
        nullptr, limits);
    const int port = server.listen("127.0.0.1", 0);
    server.start();

    RawConnection first(port), second(port), third(port);
    ASSERT_TRUE(first.send(requestText("GET", "/events")));
    ASSERT_TRUE(second.send(requestText("GET", "/events")));
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(20ms);
        std::lock_guard lock(mutex);
        if (tickers.size() == 2) break;
    }
    // Two streams wait for data; the one worker still answers, pipelined requests in order.
    RawConnection plain(port);
    ASSERT_TRUE(plain.send(requestText("GET", "/a") + requestText("GET", "/b")));
    for (const char *path : {"/a", "/b"}) {
        const auto answer = plain.read(10s);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->body, std::string("path ") + path + "\n");
    }
    // A third live stream is refused at once.
    ASSERT_TRUE(third.send(requestText("GET", "/events")));
    const auto refused = third.read(10s);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    // and lets its connection go, so refused viewers that hold on take no slot from the page and its images.
    EXPECT_TRUE(third.closedWithin(10s));
    // The ticks reach their clients as they come; the stream ends after the third.
    for (int i = 0; i < 3; ++i) {
        std::lock_guard lock(mutex);
        for (auto &t : tickers)
            t->tick();
    }
    const auto events = first.read(10s);
    ASSERT_TRUE(events);
    EXPECT_EQ(events->status, 200);
    EXPECT_EQ(events->body, "data: 1\n\ndata: 2\n\ndata: 3\n\n");
    server.stop();
}

} // namespace
} // namespace korvelux::http
