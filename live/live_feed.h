// live_feed.h: the latest frame made ready for viewers, and the viewers waiting for the next one.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace korvelux::live {

struct ShownFrame {
    std::uint64_t sequence = 0;
    std::string jpeg;
    std::string metricsJson;
};

// Holds only the latest frame: a viewer that reads slowly gets the newest one when it is ready for more, and the
// frames between are skipped for it alone. Publishing never waits for a viewer.
class LiveFeed {
  public:
    using Listener = std::function<void()>;

    void publish(std::shared_ptr<const ShownFrame> frame);
    std::shared_ptr<const ShownFrame> latest() const;

    // listener runs on the publishing thread after each frame, and once at end(); it must not block nor call
    // back into the feed. Returns an id for unlisten(), which waits for a listener that is running.
    std::uint64_t listen(Listener listener);
    void unlisten(std::uint64_t id);

    // No more frames: streams end.
    void end();
    bool ended() const;

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<const ShownFrame> latest_;
    std::map<std::uint64_t, Listener> listeners_;
    std::uint64_t nextId_ = 1;
    bool ended_ = false;
};

} // namespace korvelux::live
