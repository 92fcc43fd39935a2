// connection_watch.cpp: the counts per address, who makes room when the server is full, and the phases' deadlines.
#include "connection_watch.h"

#include <sys/socket.h>

namespace korvelux::http {

enum class Phase { Fresh, Waiting, Receiving, Handling, Ended };

struct ConnectionWatch::Entry {
    int fd;
    std::string peer;
    Phase phase = Phase::Fresh;
    Clock::time_point since = Clock::now();
    bool counted = true;
};

namespace {
void enter(ConnectionWatch::Entry &entry, Phase phase) {
    if (entry.phase == Phase::Ended) return; // shut down already: stays so until the event thread frees it
    entry.phase = phase;
    entry.since = ConnectionWatch::Clock::now();
}
} // namespace

ConnectionWatch::ConnectionWatch(ConnectionLimits limits) : limits_(limits) {}

ConnectionWatch::~ConnectionWatch() = default;

bool ConnectionWatch::admit(const std::string &peer) {
    std::lock_guard lock(mutex_);
    const auto mine = perAddress_.find(peer);
    const std::size_t fromThere = mine == perAddress_.end() ? 0 : mine->second;
    if (fromThere >= limits_.maxPerAddress) return false;
    if (counted_ < limits_.maxConnections) return true;
    // Full: the heaviest address gives up its oldest connection that the server is not working on.
    Entry *victim = nullptr;
    std::size_t heaviest = 0;
    for (auto &[raw, entry] : entries_) {
        if (!entry->counted || entry->phase == Phase::Handling) continue;
        const std::size_t count = perAddress_[entry->peer];
        if (count > heaviest || (count == heaviest && victim != nullptr && entry->since < victim->since)) {
            heaviest = count;
            victim = raw;
        }
    }
    if (victim == nullptr || heaviest <= fromThere + 1) return false;
    ::shutdown(victim->fd, SHUT_RDWR);
    victim->phase = Phase::Ended;
    release(*victim);
    return true;
}

ConnectionWatch::Entry *ConnectionWatch::opened(int fd, std::string peer) {
    std::lock_guard lock(mutex_);
    ++perAddress_[peer];
    ++counted_;
    auto entry = std::make_unique<Entry>(Entry{fd, std::move(peer)});
    Entry *raw = entry.get();
    entries_.emplace(raw, std::move(entry));
    return raw;
}

void ConnectionWatch::release(Entry &entry) {
    if (!entry.counted) return;
    entry.counted = false;
    --counted_;
    const auto count = perAddress_.find(entry.peer);
    if (count != perAddress_.end() && --count->second == 0) perAddress_.erase(count);
}

void ConnectionWatch::closed(Entry *entry) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(entry);
    if (it == entries_.end()) return;
    release(*entry);
    entries_.erase(it);
}

void ConnectionWatch::requestStarted(Entry *entry) {
    std::lock_guard lock(mutex_);
    enter(*entry, Phase::Receiving);
}

void ConnectionWatch::requestHandled(Entry *entry) {
    std::lock_guard lock(mutex_);
    enter(*entry, Phase::Handling);
}

void ConnectionWatch::answered(Entry *entry) {
    std::lock_guard lock(mutex_);
    enter(*entry, Phase::Waiting);
}

const std::string &ConnectionWatch::peer(const Entry *entry) const { return entry->peer; }

std::size_t ConnectionWatch::open() const {
    std::lock_guard lock(mutex_);
    return counted_;
}

std::size_t ConnectionWatch::expire(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    std::size_t ended = 0;
    for (auto &[raw, entry] : entries_) {
        const auto age = now - entry->since;
        const bool overdue = (entry->phase == Phase::Fresh && age > limits_.firstByteTimeout) ||
                             (entry->phase == Phase::Waiting && age > limits_.idleTimeout) ||
                             (entry->phase == Phase::Receiving && age > limits_.requestTimeout);
        if (!overdue) continue;
        // Under the lock: closed() removes the entry before the event thread closes the descriptor, so this
        // descriptor is still the connection's own.
        ::shutdown(entry->fd, SHUT_RDWR);
        entry->phase = Phase::Ended; // once is enough
        ++ended;
    }
    return ended;
}

} // namespace korvelux::http
