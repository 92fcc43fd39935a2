// phd2_client.h: a client of the PHD2 event protocol (JSON lines on TCP), written from its public description:
// events read as they come, methods called by id, on loopback only.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace korvelux::guider::test {

using nlohmann::json;
using namespace std::chrono_literals;

class Phd2Client {
  public:
    // Connects to 127.0.0.1:port; fails the test (and leaves the client unconnected) when it cannot.
    explicit Phd2Client(unsigned port);
    ~Phd2Client();
    Phd2Client(const Phd2Client &) = delete;
    Phd2Client &operator=(const Phd2Client &) = delete;

    bool connected() const { return fd_ >= 0; }
    // Sends a line as it is, CR LF added.
    void sendLine(const std::string &line);
    // Calls a method and waits for its answer (the whole answer object: result or error), reading the events that
    // come before it. Null when no answer came in time.
    json call(const std::string &method, const json &params = nullptr, std::chrono::milliseconds timeout = 30s);
    // The answer to the request of this id.
    json answerTo(const json &id, std::chrono::milliseconds timeout = 30s);
    // The next event of this name after the last one waited for; null when none came in time.
    json waitEvent(const std::string &name, std::chrono::milliseconds timeout = 60s);
    // True when the server closed the connection within the time.
    bool closedByServer(std::chrono::milliseconds timeout = 10s);

    // Every event received so far, in order.
    const std::vector<json> &events() const { return events_; }

  private:
    // Reads one line; false when none came before the deadline or the connection closed.
    bool readLine(std::chrono::steady_clock::time_point deadline, std::string &line);
    void take(const std::string &line);

    int fd_ = -1;
    std::string buffer_;
    bool closed_ = false;
    std::vector<json> events_, answers_;
    std::size_t cursor_ = 0; // events before this were waited for
    int nextId_ = 1;
};

} // namespace korvelux::guider::test
