// held_images.cpp: the latest images asked for, in the order they were last asked for.
#include "held_images.h"

#include <algorithm>

namespace korvelux::alpaca {

std::weak_ptr<const void> HeldImages::hold(std::shared_ptr<const void> image) {
    std::weak_ptr<const void> handle = image;
    std::shared_ptr<const void> dropped; // freed outside the lock
    std::lock_guard lock(mutex_);
    const auto known = std::find(held_.begin(), held_.end(), image);
    if (known != held_.end()) held_.erase(known);
    held_.push_back(std::move(image));
    if (held_.size() > capacity_) {
        dropped = std::move(held_.front());
        held_.pop_front();
    }
    return handle;
}

} // namespace korvelux::alpaca
