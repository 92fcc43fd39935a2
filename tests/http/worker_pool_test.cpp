// worker_pool_test.cpp: reads never wait behind commands, and clients take turns.
#include "fixtures/http_test_client.h"
#include "http/worker_pool.h"
#include "http_test_server.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <string>
#include <vector>

namespace korvelux::http {
namespace {

using namespace std::chrono_literals;

// Commands that wait until released, as a camera command waits on the camera.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int waiting = 0;
    void pass() {
        std::unique_lock lock(mutex);
        ++waiting;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
    }
    void waitFor(int count) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return waiting >= count; });
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

TEST(WorkerPool, ReadsAreAnsweredWhileEveryCommandThreadWaits) {
    std::signal(SIGPIPE, SIG_IGN);
    Gate gate;
    ServerLimits limits;
    limits.workers = 4;
    test::EchoServer echo(limits, [&](Request &r) {
        if (r.method == "PUT") gate.pass();
        return Response::text(200, r.method + " " + r.path);
    });
    // Sixteen commands from one client address: three run and wait, the rest queue.
    std::vector<std::unique_ptr<test::RawConnection>> commands;
    for (int i = 0; i < 16; ++i) {
        commands.push_back(std::make_unique<test::RawConnection>(echo.port, "127.0.0.2"));
        ASSERT_TRUE(commands.back()->send(test::requestText("PUT", "/command", {}, "x")));
    }
    gate.waitFor(3);
    // A reader elsewhere is answered all the while.
    for (int i = 0; i < 20; ++i) {
        test::RawConnection reader(echo.port);
        ASSERT_TRUE(reader.send(test::requestText("GET", "/state")));
        const test::Result answer = reader.read(10s);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->body, "GET /state\n");
    }
    gate.release();
    for (auto &c : commands) {
        const test::Result answer = c->read(30s);
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->status == 200 || answer->status == 503) << answer->status;
    }
}

TEST(WorkerPool, ClientsTakeTurns) {
    Gate first;
    std::mutex mutex;
    std::condition_variable ran;
    std::vector<std::string> order;
    {
        WorkerPool pool(1, 16);
        const auto job = [&](const std::string &client, const std::string &name, bool wait) {
            WorkerPool::Job j;
            j.client = client;
            j.run = [&, name, wait] {
                if (wait) first.pass();
                std::lock_guard lock(mutex);
                order.push_back(name);
                ran.notify_all();
            };
            return j;
        };
        ASSERT_TRUE(pool.submit(job("a", "a1", true)));
        first.waitFor(1); // a1 runs: what follows queues
        for (const char *name : {"a2", "a3", "a4"})
            ASSERT_TRUE(pool.submit(job("a", name, false)));
        ASSERT_TRUE(pool.submit(job("b", "b1", false)));
        ASSERT_TRUE(pool.submit(job("c", "c1", false)));
        // Half the queue is one client's most: the ninth of a's is refused at once.
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(pool.submit(job("a", "a-more", false)));
        EXPECT_FALSE(pool.submit(job("a", "a-refused", false)));
        first.release();
        // stop() would cancel what still waits: wait until all ran.
        std::unique_lock lock(mutex);
        ran.wait(lock, [&] { return order.size() == 11; });
    }
    const std::vector<std::string> expected = {"a1", "a2", "b1", "c1", "a3", "a4"};
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 6), expected);
}

} // namespace
} // namespace korvelux::http
