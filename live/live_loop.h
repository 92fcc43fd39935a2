// live_loop.h: frames taken one after another for the live view, and made into images and metrics beside them.
#pragma once

#include "live_feed.h"
#include "live_settings.h"
#include "star_target.h"

#include "korvelux/client/camera.h"
#include "korvelux/client/frame.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace korvelux::live {

// Two threads: one keeps the camera busy, starting each exposure as soon as the last one ended; the other turns the
// latest frame into a JPEG and its metrics and publishes it to the feed. The camera never waits for that work: a
// frame that comes while the one before is still being made ready replaces it unseen.
class LiveLoop {
  public:
    using Log = std::function<void(const std::string &)>;

    // initial must be settings the camera takes (changeSettings() checks a change; the tool checks its options).
    LiveLoop(client::Camera &camera, LiveSettings initial, std::shared_ptr<LiveFeed> feed, Log log);
    ~LiveLoop(); // stop()
    LiveLoop(const LiveLoop &) = delete;
    LiveLoop &operator=(const LiveLoop &) = delete;

    void start();
    // Cancels the exposure in progress, waits for both threads and ends the feed. Idempotent: once it has returned,
    // the camera is not touched again and may be closed.
    void stop();

    // Checks a change given as JSON and, when it is sound, takes it: a change of exposure, gain, binning or window
    // cancels the exposure in progress so the next frame, started at once, has it; a change of colour shows from
    // the next frame made ready.
    SettingsChange change(std::string_view json);
    LiveSettings settings() const;
    // The star measured and zoomed on.
    StarTarget &target() { return target_; }

  private:
    struct Ready {
        std::shared_ptr<const client::Frame> frame;
        bool colour = false;
        double framesPerSecond = 0;
        std::chrono::steady_clock::time_point taken;
    };

    void takeFrames();
    void makeReady();
    void onExposure(const client::ExposureEvent &event);
    void pause(std::unique_lock<std::mutex> &lock); // after a failure; ends early on stop()
    double rateAfter(std::chrono::steady_clock::time_point frameTime);

    client::Camera &camera_;
    StarTarget target_;
    std::shared_ptr<LiveFeed> feed_;
    Log log_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    bool stopped_ = false;
    LiveSettings wanted_;
    std::optional<client::Settings> exposing_; // of the exposure in progress
    bool finished_ = false;
    std::shared_ptr<const client::Frame> frame_;
    std::optional<client::ExposureFailure> failure_;
    std::optional<Ready> ready_; // for makeReady()
    std::deque<std::chrono::steady_clock::time_point> frameTimes_;

    std::thread taker_;
    std::thread maker_;
};

} // namespace korvelux::live
