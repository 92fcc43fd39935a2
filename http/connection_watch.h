// connection_watch.h: every open connection's address and phase: the limits on their number and their deadlines.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace korvelux::http {

struct ConnectionLimits {
    std::size_t maxConnections = 256;
    std::size_t maxPerAddress = 64;
    // A kept-open connection may wait this long for its next request's first line.
    std::chrono::milliseconds idleTimeout{30000};
    // Once its first line came, a request's headers and body must all have come within this time, however
    // slowly the bytes trickle in.
    std::chrono::milliseconds requestTimeout{10000};
};

// Called from the server's event thread as connections come and go and requests move on, and from its watch
// thread to end the overdue ones. An overdue connection's socket is shut down (never closed here: the event
// thread owns it), so the event thread sees it end and frees it as usual.
class ConnectionWatch {
  public:
    using Clock = std::chrono::steady_clock;
    struct Entry; // opaque to callers

    explicit ConnectionWatch(ConnectionLimits limits);
    ~ConnectionWatch();
    ConnectionWatch(const ConnectionWatch &) = delete;
    ConnectionWatch &operator=(const ConnectionWatch &) = delete;

    // A new connection; overLimit() tells whether it is one too many.
    Entry *opened(int fd, std::string peer);
    void closed(Entry *entry);
    void requestStarted(Entry *entry); // its first line came
    void requestHandled(Entry *entry); // headers and body are in: the server works on it, no deadline
    void answered(Entry *entry);       // the answer was sent: waiting for the next request

    bool overLimit(const Entry *entry) const;
    const std::string &peer(const Entry *entry) const;
    std::size_t open() const;

    // Shuts down the connections past their deadline; returns how many.
    std::size_t expire(Clock::time_point now);

  private:
    ConnectionLimits limits_;
    mutable std::mutex mutex_;
    std::map<Entry *, std::unique_ptr<Entry>> entries_;
    std::map<std::string, std::size_t> perAddress_;
};

} // namespace korvelux::http
