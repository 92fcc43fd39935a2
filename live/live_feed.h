// live_feed.h: the latest frame made ready for viewers, the camera's status beside it, and the viewers waiting for
// either to change.
#pragma once

#include "live_status.h"

#include "korvelux/client/frame.h"

#include <chrono>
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
    std::shared_ptr<const client::Frame> frame;  // the raw frame, for a download of it
    std::chrono::steady_clock::time_point taken; // when the camera delivered it
};

// Holds only the latest frame: a viewer that reads slowly gets the newest one when it is ready for more, and the
// frames between are skipped for it alone. Publishing never waits for a viewer. The status is held the same way: a
// viewer gets the latest, each change counted by a revision.
class LiveFeed {
  public:
    using Listener = std::function<void()>;

    void publish(std::shared_ptr<const ShownFrame> frame);
    std::shared_ptr<const ShownFrame> latest() const;

    // Wakes the listeners when the status differs from the one held.
    void setStatus(const LiveStatus &status);
    struct StatusView {
        LiveStatus status;
        std::uint64_t revision = 0; // counts the changes, from 1 at the first
    };
    StatusView status() const;
    // The status as JSON (statusJson()), with the age of the latest frame at this moment.
    std::string statusJson() const;

    // listener runs on the publishing thread after each frame (and each status change when statusToo), and once at
    // end(); it must not block nor call back into the feed. Returns an id for unlisten(), which waits for a listener
    // that is running.
    std::uint64_t listen(Listener listener, bool statusToo = false);
    void unlisten(std::uint64_t id);

    // The streams open on this feed (counted by FeedStream), for the cap on viewers.
    void addViewer();
    void removeViewer();
    std::size_t viewers() const;

    // No more frames: streams end.
    void end();
    bool ended() const;

  private:
    void wakeListeners(bool status); // under mutex_; status: only those that listen to the status

    mutable std::mutex mutex_;
    std::shared_ptr<const ShownFrame> latest_;
    LiveStatus status_;
    std::uint64_t statusRevision_ = 0;
    struct Listening {
        Listener listener;
        bool statusToo = false;
    };
    std::map<std::uint64_t, Listening> listeners_;
    std::uint64_t nextId_ = 1;
    std::size_t viewers_ = 0;
    bool ended_ = false;
};

} // namespace korvelux::live
