// held_images.h: the images unfinished downloads are still reading, a few at most, so clients that never read
// their downloads cannot keep every frame alive.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

namespace korvelux::alpaca {

// Images kept for downloads beyond the camera's latest: each is a full frame (3 MB), so a few bound the memory
// whatever clients do.
inline constexpr std::size_t MAX_HELD_IMAGES = 3;

class HeldImages {
  public:
    explicit HeldImages(std::size_t capacity = MAX_HELD_IMAGES) : capacity_(capacity) {}

    // Keeps image alive for a download, and lets the one held longest go when there are more than capacity;
    // a download reads through the weak pointer, and ends early once it expires.
    std::weak_ptr<const void> hold(std::shared_ptr<const void> image);

  private:
    std::size_t capacity_;
    std::mutex mutex_;
    std::deque<std::shared_ptr<const void>> held_; // the latest asked for last
};

} // namespace korvelux::alpaca
