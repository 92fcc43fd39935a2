// phd2_client.cpp: the test's PHD2 protocol client on a blocking-with-deadline socket.
#include "phd2_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace korvelux::guider::test {

Phd2Client::Phd2Client(unsigned port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ADD_FAILURE() << "cannot connect to 127.0.0.1:" << port;
        if (fd_ >= 0) close(fd_);
        // With fd_ at -1, sendLine sends nothing and readLine returns false without waiting, so
        // later calls come back null at once instead of running out their timeouts.
        fd_ = -1;
    }
}

Phd2Client::~Phd2Client() {
    if (fd_ >= 0) close(fd_);
}

void Phd2Client::sendLine(const std::string &line) {
    const std::string data = line + "\r\n";
    std::size_t sent = 0;
    // send may accept only part of the data, so the loop goes on from the first unsent byte.
    // MSG_NOSIGNAL turns a connection the server has closed into an error return; a SIGPIPE would
    // end the whole test program.
    while (fd_ >= 0 && sent < data.size()) {
        const ssize_t n = send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += std::size_t(n);
    }
}

// Buffered lines are handed out before the connection or the deadline is looked at, so what
// arrived ahead of a close can still be read.
bool Phd2Client::readLine(std::chrono::steady_clock::time_point deadline, std::string &line) {
    while (true) {
        const auto end = buffer_.find('\n');
        if (end != std::string::npos) {
            line = buffer_.substr(0, end);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            buffer_.erase(0, end + 1);
            return true;
        }
        if (fd_ < 0 || closed_) return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        // A timeout or an interrupted poll goes round again, and the deadline check above decides
        // whether to give up.
        if (poll(&p, 1, int(left.count())) <= 0) continue;
        char chunk[65536];
        const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        // A chunk may end inside a line or hold several; what follows the first line break stays
        // in buffer_ for the next call.
        buffer_.append(chunk, std::size_t(n));
    }
}

// Sorts each message into events_ or answers_, so waiting for one kind keeps the other for a later
// call.
void Phd2Client::take(const std::string &line) {
    json message = json::parse(line, nullptr, false);
    if (message.is_discarded() || !message.is_object()) {
        ADD_FAILURE() << "the server sent a line that is not a JSON object: " << line.substr(0, 200);
        return;
    }
    if (message.contains("Event")) {
        events_.push_back(std::move(message));
    } else {
        EXPECT_EQ(message.value("jsonrpc", ""), "2.0") << line;
        answers_.push_back(std::move(message));
    }
}

json Phd2Client::answerTo(const json &id, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        for (auto it = answers_.begin(); it != answers_.end(); ++it)
            if ((*it)["id"] == id) {
                json answer = std::move(*it);
                // Removed once matched, so an answer is returned once; answers to other ids stay,
                // whatever order they came in.
                answers_.erase(it);
                return answer;
            }
        std::string line;
        if (!readLine(deadline, line)) return nullptr;
        take(line);
    }
}

json Phd2Client::call(const std::string &method, const json &params, std::chrono::milliseconds timeout) {
    json request = {{"method", method}, {"id", nextId_++}};
    if (!params.is_null()) request["params"] = params;
    sendLine(request.dump());
    return answerTo(request["id"], timeout);
}

json Phd2Client::waitEvent(const std::string &name, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // The cursor also moves past events of other names. After A, B, A, waiting for B returns
        // the second and leaves cursor_ at 2, so waiting for A then returns the third, not the
        // first. The returned event is a copy, and events_ keeps them all.
        for (; cursor_ < events_.size(); ++cursor_)
            if (events_[cursor_]["Event"] == name) return events_[cursor_++];
        std::string line;
        if (!readLine(deadline, line)) return nullptr;
        take(line);
    }
}

bool Phd2Client::closedByServer(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    // Lines read here are dropped, not passed to take, so they reach neither events() nor
    // answerTo.
    while (readLine(deadline, line)) {
    }
    return closed_;
}

} // namespace korvelux::guider::test
