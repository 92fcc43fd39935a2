// held_images.cpp: the latest images asked for, in the order they were last asked for.
#include "held_images.h"

#include <algorithm>
#include <cstdlib> // defines __GLIBC__ on the GNU C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace korvelux::alpaca {

std::weak_ptr<const ColumnImage> HeldImages::hold(const std::shared_ptr<const void> &source,
                                                  const imaging::ImageView &mosaic) {
    const auto isIt = [&](const Held &h) { return h.source.lock() == source; };
    {
        std::lock_guard lock(mutex_);
        if (const auto known = std::find_if(held_.begin(), held_.end(), isIt); known != held_.end()) {
            Held again = std::move(*known);
            held_.erase(known);
            held_.push_back(std::move(again));
            return held_.back().columns;
        }
    }
    // Turned outside the lock: downloads of other images go on meanwhile.
    auto columns = std::make_shared<const ColumnImage>(columnOrder(mosaic));
    std::deque<Held> dropped;
    {
        std::lock_guard lock(mutex_);
        if (const auto known = std::find_if(held_.begin(), held_.end(), isIt); known != held_.end())
            return known->columns; // another download turned it meanwhile
        held_.push_back({source, columns});
        while (held_.size() > capacity_) {
            dropped.push_back(std::move(held_.front()));
            held_.pop_front();
        }
    }
    if (!dropped.empty()) {
        dropped.clear(); // freed now, outside the lock (a download still sending one frees it when it ends)
#if defined(__GLIBC__)
        // Frames freed amid the heap would otherwise stay resident until a frame of the same size takes their
        // place: the server's memory must stay bounded whatever its clients leave unread.
        malloc_trim(0);
#endif
    }
    return columns;
}

} // namespace korvelux::alpaca
