// live_feed.cpp: the latest frame behind a mutex; listeners called under it so unlisten() never races a call.
#include "live_feed.h"

namespace korvelux::live {

void LiveFeed::publish(std::shared_ptr<const ShownFrame> frame) {
    std::lock_guard lock(mutex_);
    latest_ = std::move(frame);
    for (const auto &[id, listener] : listeners_)
        listener();
}

std::shared_ptr<const ShownFrame> LiveFeed::latest() const {
    std::lock_guard lock(mutex_);
    return latest_;
}

std::uint64_t LiveFeed::listen(Listener listener) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = nextId_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void LiveFeed::unlisten(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    listeners_.erase(id);
}

void LiveFeed::end() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    for (const auto &[id, listener] : listeners_)
        listener();
}

bool LiveFeed::ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

} // namespace korvelux::live
