// held_images.h: the images downloads read, in column order, the latest few only, so clients that never read
// their downloads cannot keep every frame alive.
#pragma once

#include "column_order.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <span>

namespace korvelux::alpaca {

// Images kept for downloads: each is a full frame (3 MB), so a few bound the memory whatever clients do.
inline constexpr std::size_t MAX_HELD_IMAGES = 3;

class HeldImages {
  public:
    explicit HeldImages(std::size_t capacity = MAX_HELD_IMAGES) : capacity_(capacity) {}

    // The image in column order, made once however many download it, and kept while it is among the capacity
    // latest asked for; the one asked for longest ago is let go then. A download reads through the weak
    // pointer and ends early once it expires.
    // source owns mosaic (row after row) and tells one image from another.
    std::weak_ptr<const ColumnImage> hold(const std::shared_ptr<const void> &source, const imaging::ImageView &mosaic);

  private:
    struct Held {
        std::weak_ptr<const void> source;
        std::shared_ptr<const ColumnImage> columns;
    };
    std::size_t capacity_;
    std::mutex mutex_;
    std::deque<Held> held_; // the latest asked for last
};

} // namespace korvelux::alpaca
