// phd2_hostile_test.cpp: what the event server does with lines that are not requests and with more connections
// than it takes: an error answer or a closed connection, never a crash, and the server serves on.
#include "guider_fixture.h"
#include "phd2_client.h"

#include <memory>
#include <thread>
#include <vector>

namespace korvelux::guider::test {
namespace {

struct BadLine {
    const char *name;
    std::string line;
    int code;
};

TEST_F(GuiderTest, AnswersEveryMalformedLineWithAJsonRpcError) {
    start();
    Phd2Client client(server_->port());
    ASSERT_FALSE(client.waitEvent("AppState", 10s).is_null());
    const std::vector<BadLine> lines = {
        {"notJson", "hello", -32700},
        {"truncated", R"({"method": "get_exposure", "id": 1)", -32700},
        {"invalidUtf8", "{\"method\": \"get_\xff\xfe\", \"id\": 1}", -32700},
        {"deepNesting", std::string(30000, '['), -32700},
        {"notAnObject", "[1, 2, 3]", -32600},
        {"noMethod", R"({"id": 1})", -32600},
        {"methodNotAString", R"({"method": 5, "id": 1})", -32600},
        {"unknownMethod", R"({"method": "make_coffee", "id": 1})", -32601},
        {"paramsNotAContainer", R"({"method": "set_exposure", "params": "x", "id": 1})", -32602},
        {"wrongType", R"({"method": "set_exposure", "params": ["a"], "id": 1})", -32602},
        {"missingParameter", R"({"method": "set_paused", "id": 1})", -32602},
        {"hugeNumber", R"({"method": "set_exposure", "params": [1e308], "id": 1})", 1},
        {"badSettle", R"({"method": "guide", "params": {"settle": 7}, "id": 1})", -32602},
        {"badRoi",
         R"({"method": "guide", "params": {"settle": {"pixels": 1, "time": 1, "timeout": 9}, "roi": [1, 2]}, "id": 1})",
         -32602},
        {"nanSettle", R"({"method": "guide", "params": {"settle": {"pixels": -1, "time": 1, "timeout": 9}}, "id": 1})",
         -32602},
    };
    for (const BadLine &bad : lines) {
        client.sendLine(bad.line);
        // Lines that cannot be read have no id to answer: the answer's id is null.
        const json answer =
            client.answerTo(bad.code == -32700 || bad.name == std::string("notAnObject") ? json(nullptr) : json(1));
        ASSERT_TRUE(answer.is_object()) << bad.name;
        EXPECT_EQ(answer["error"]["code"], bad.code) << bad.name << ": " << answer.dump();
        EXPECT_TRUE(answer["error"]["message"].is_string()) << bad.name;
    }
    // A notification (no id) is carried out and not answered; the next call is answered in turn.
    client.sendLine(R"({"method": "set_exposure", "params": [700]})");
    EXPECT_EQ(client.call("get_exposure")["result"], 700);
}

TEST_F(GuiderTest, ClosesAConnectionWhoseLineNeverEnds) {
    start();
    Phd2Client client(server_->port());
    ASSERT_FALSE(client.waitEvent("AppState", 10s).is_null());
    client.sendLine(std::string(100 * 1024, 'x'));
    EXPECT_TRUE(client.closedByServer());
    Phd2Client next(server_->port());
    ASSERT_FALSE(next.waitEvent("AppState", 10s).is_null());
    EXPECT_EQ(next.call("get_app_state")["result"], "Stopped");
}

TEST_F(GuiderTest, RefusesConnectionsOverTheLimitAndServesOn) {
    ServerLimits limits;
    limits.maxClients = 6;
    limits.maxPerAddress = 6;
    start(quickSettings(), limits);
    std::vector<std::unique_ptr<Phd2Client>> kept;
    for (unsigned i = 0; i < limits.maxClients; ++i) {
        kept.push_back(std::make_unique<Phd2Client>(server_->port()));
        ASSERT_FALSE(kept.back()->waitEvent("AppState", 10s).is_null()) << i;
    }
    // A flood beyond the limit: each is closed at once, and holds nothing.
    for (int i = 0; i < 40; ++i) {
        Phd2Client extra(server_->port());
        EXPECT_TRUE(extra.closedByServer()) << i;
        EXPECT_TRUE(extra.events().empty());
    }
    EXPECT_EQ(server_->clients(), limits.maxClients);
    EXPECT_EQ(kept.front()->call("get_app_state")["result"], "Stopped");
    kept.pop_back();
    // Room again once the server has seen one go.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (server_->clients() == limits.maxClients && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    Phd2Client late(server_->port());
    ASSERT_FALSE(late.waitEvent("AppState", 10s).is_null());
}

} // namespace
} // namespace korvelux::guider::test
