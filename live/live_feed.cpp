// live_feed.cpp: the latest frame and status behind a mutex; listeners called under it so unlisten() never races a
// call.
#include "live_feed.h"

namespace korvelux::live {

void LiveFeed::wakeListeners(bool status) {
    // An image stream has nothing to send for a status change: waking it would cost its connection a turn for
    // nothing, several times a frame.
    for (const auto &[id, listening] : listeners_)
        if (!status || listening.statusToo) listening.listener();
}

void LiveFeed::publish(std::shared_ptr<const ShownFrame> frame) {
    std::lock_guard lock(mutex_);
    latest_ = std::move(frame);
    wakeListeners(false);
}

std::shared_ptr<const ShownFrame> LiveFeed::latest() const {
    std::lock_guard lock(mutex_);
    return latest_;
}

void LiveFeed::setStatus(const LiveStatus &status) {
    std::lock_guard lock(mutex_);
    if (statusRevision_ != 0 && status == status_) return;
    status_ = status;
    ++statusRevision_;
    wakeListeners(true);
}

LiveFeed::StatusView LiveFeed::status() const {
    std::lock_guard lock(mutex_);
    return {status_, statusRevision_};
}

std::string LiveFeed::statusJson() const {
    std::lock_guard lock(mutex_);
    std::optional<std::chrono::milliseconds> age;
    if (latest_)
        age = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - latest_->taken);
    return live::statusJson(status_, age, latest_ ? latest_->sequence : 0);
}

std::uint64_t LiveFeed::listen(Listener listener, bool statusToo) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = nextId_++;
    listeners_.emplace(id, Listening{std::move(listener), statusToo});
    return id;
}

void LiveFeed::unlisten(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    listeners_.erase(id);
}

void LiveFeed::addViewer() {
    std::lock_guard lock(mutex_);
    ++viewers_;
}

void LiveFeed::removeViewer() {
    std::lock_guard lock(mutex_);
    --viewers_;
}

std::size_t LiveFeed::viewers() const {
    std::lock_guard lock(mutex_);
    return viewers_;
}

void LiveFeed::end() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    wakeListeners(false);
}

bool LiveFeed::ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

} // namespace korvelux::live
