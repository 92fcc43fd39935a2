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
    // Connections open at once, in all and from one address. One more is refused as it is accepted (closed before
    // a byte is read), so it never waits in the kernel's queue nor holds a slot.
    std::size_t maxConnections = 256;
    std::size_t maxPerAddress = 64;
    // A new connection must have sent its first request line within this; a client sends it at once.
    std::chrono::milliseconds firstByteTimeout{5000};
    // A kept-open connection may wait this long for its next request's first line.
    std::chrono::milliseconds idleTimeout{30000};
    // Once its first line came, a request's headers and body must all have come within this time, however
    // slowly the bytes trickle in.
    std::chrono::milliseconds requestTimeout{10000};
};

// Called from the server's event thread as connections come and go and requests move on, and from its watch
// thread to end the overdue ones. A connection ended here has its socket shut down (never closed here: the event
// thread owns it), so the event thread sees it end and frees it as usual.
class ConnectionWatch {
  public:
    using Clock = std::chrono::steady_clock;
    struct Entry; // opaque to callers

    explicit ConnectionWatch(ConnectionLimits limits);
    ~ConnectionWatch();
    ConnectionWatch(const ConnectionWatch &) = delete;
    ConnectionWatch &operator=(const ConnectionWatch &) = delete;

    // Whether a connection from peer may be taken now. When the server is full, the newcomer is taken in place of
    // a connection that is doing nothing (no request being handled) from the address that holds the most, provided
    // that address holds more than the newcomer's; that one is shut down. So no address can keep another out.
    bool admit(const std::string &peer);
    Entry *opened(int fd, std::string peer);
    void closed(Entry *entry);
    void requestStarted(Entry *entry); // its first line came
    void requestHandled(Entry *entry); // headers and body are in: the server works on it, no deadline
    void answered(Entry *entry);       // the answer was sent: waiting for the next request

    const std::string &peer(const Entry *entry) const;
    std::size_t open() const;

    // Shuts down the connections past their deadline; returns how many.
    std::size_t expire(Clock::time_point now);

  private:
    void release(Entry &entry); // with mutex_ held: no longer counted
    ConnectionLimits limits_;
    mutable std::mutex mutex_;
    std::map<Entry *, std::unique_ptr<Entry>> entries_;
    std::map<std::string, std::size_t> perAddress_;
    std::size_t counted_ = 0;
};

} // namespace korvelux::http
