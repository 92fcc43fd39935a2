// connection_watch.cpp: the counts per address and the deadlines of the phases.
#include "connection_watch.h"

#include <sys/socket.h>

namespace korvelux::http {

enum class Phase { Waiting, Receiving, Handling };

struct ConnectionWatch::Entry {
    int fd;
    std::string peer;
    bool overLimit;
    Phase phase = Phase::Waiting;
    Clock::time_point since = Clock::now();
};

ConnectionWatch::ConnectionWatch(ConnectionLimits limits) : limits_(limits) {}

ConnectionWatch::~ConnectionWatch() = default;

ConnectionWatch::Entry *ConnectionWatch::opened(int fd, std::string peer) {
    std::lock_guard lock(mutex_);
    std::size_t &fromThere = perAddress_[peer];
    ++fromThere;
    const bool over = entries_.size() >= limits_.maxConnections || fromThere > limits_.maxPerAddress;
    auto entry = std::make_unique<Entry>(Entry{fd, std::move(peer), over});
    Entry *raw = entry.get();
    entries_.emplace(raw, std::move(entry));
    return raw;
}

void ConnectionWatch::closed(Entry *entry) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(entry);
    if (it == entries_.end()) return;
    const auto count = perAddress_.find(entry->peer);
    if (count != perAddress_.end() && --count->second == 0) perAddress_.erase(count);
    entries_.erase(it);
}

void ConnectionWatch::requestStarted(Entry *entry) {
    std::lock_guard lock(mutex_);
    entry->phase = Phase::Receiving;
    entry->since = Clock::now();
}

void ConnectionWatch::requestHandled(Entry *entry) {
    std::lock_guard lock(mutex_);
    entry->phase = Phase::Handling;
}

void ConnectionWatch::answered(Entry *entry) {
    std::lock_guard lock(mutex_);
    entry->phase = Phase::Waiting;
    entry->since = Clock::now();
}

bool ConnectionWatch::overLimit(const Entry *entry) const { return entry->overLimit; }

const std::string &ConnectionWatch::peer(const Entry *entry) const { return entry->peer; }

std::size_t ConnectionWatch::open() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::size_t ConnectionWatch::expire(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    std::size_t ended = 0;
    for (auto &[raw, entry] : entries_) {
        const auto age = now - entry->since;
        const bool overdue = (entry->phase == Phase::Waiting && age > limits_.idleTimeout) ||
                             (entry->phase == Phase::Receiving && age > limits_.requestTimeout);
        if (!overdue) continue;
        // Under the lock: closed() removes the entry before the event thread closes the descriptor, so this
        // descriptor is still the connection's own.
        ::shutdown(entry->fd, SHUT_RDWR);
        entry->phase = Phase::Handling; // once is enough
        ++ended;
    }
    return ended;
}

} // namespace korvelux::http
