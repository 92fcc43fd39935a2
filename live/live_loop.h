// live_loop.h: the live view's frames, taken by a frame stream of the camera session and made into images and
// metrics for the feed, with the stream's health shown beside them.
#pragma once

#include "live_feed.h"
#include "live_settings.h"
#include "star_target.h"

#include "korvelux/client/camera.h"
#include "korvelux/client/frame.h"
#include "korvelux/client/frame_stream.h"
#include "korvelux/client/simulated_focuser.h"

#include <chrono>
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

// How a settings change ended. status is the HTTP status the server answers with: 200 the camera took it (a frame
// with it came, or it changes only how frames are shown); 202 kept while the loop is stopped, for when it runs
// again; 400 refused as asked (problem says why); 502 the camera failed with it, 503 the camera left before it took
// it, 504 no frame came with it in time: then nothing of it applies and the settings are as before.
struct SettingsOutcome {
    int status = 200;
    LiveSettings settings; // in force after the call
    std::string problem;
};

// Two threads beside the session's worker: one takes the stream's newest frame, turns it into a JPEG and its
// metrics and publishes it to the feed (a frame that comes while the one before is still being made ready replaces
// it unseen, so the camera never waits); the other shows the stream's health. The stream applies the session's
// reconnect policy: a camera that leaves and comes back is the stream's to wait for, not this loop's, and a stream
// that stops with an error stays stopped until the user runs the loop again.
class LiveLoop {
  public:
    using Log = std::function<void(const std::string &)>;

    // initial must be settings the camera takes (changeSettings() checks a change; the tool checks its options).
    // With a focuser, the settings hold its position and a change moves it; without, they hold none.
    LiveLoop(client::Camera &camera, LiveSettings initial, std::shared_ptr<LiveFeed> feed, Log log,
             client::SimulatedFocuser *focuser = nullptr);
    ~LiveLoop(); // stop()
    LiveLoop(const LiveLoop &) = delete;
    LiveLoop &operator=(const LiveLoop &) = delete;

    void start();
    // Ends the stream, waits for both threads and ends the feed. Idempotent: once it has returned, the camera is
    // not touched again and may be closed.
    void stop();

    // Checks a change given as JSON and, when it is sound, takes it: a change of exposure, gain, binning, window or
    // focus ends the exposure in progress and waits for the first frame with the new settings (so every frame shown
    // after the answer was taken at the new focus, none while the focuser moved); a change of colour shows from the
    // next frame made ready. See SettingsOutcome.
    SettingsOutcome change(std::string_view json);
    LiveSettings settings() const;

    // Stops taking frames (the exposure in progress ends), or takes them again, also after a stream that stopped
    // with an error.
    void setRunning(bool running);
    bool running() const;

    // The star measured and zoomed on.
    StarTarget &target() { return target_; }

  private:
    void makeReady();
    void watchHealth();
    // Ends the stream in progress and starts one with these settings (none: the loop is stopped), its frames taken at
    // the focus given. Under changeMutex_, not mutex_.
    std::shared_ptr<client::FrameStream> replaceStream(const std::optional<client::Settings> &settings,
                                                       std::optional<unsigned> focus = std::nullopt);
    // Moves the focuser to the position asked; false (and the focuser where it was) when the camera refused it.
    bool moveFocuser(const std::optional<unsigned> &position, std::string &problem);
    std::shared_ptr<client::FrameStream> currentStream(std::uint64_t &generation);
    // Ends the current stream's exposures at once, without waiting for changeMutex_.
    void cancelStream();
    // Waits for the stream's first frame; 200, or the failure's status and why.
    std::pair<int, std::string> awaitTaken(client::FrameStream &stream, unsigned exposureMs);
    void publishHealth(const client::StreamHealth &health, unsigned exposureMs);
    double rateAfter(std::uint64_t sequence, std::chrono::steady_clock::time_point time);

    client::Camera &camera_;
    client::SimulatedFocuser *focuser_;
    std::shared_ptr<LiveFeed> feed_;
    Log log_;
    StarTarget target_;

    std::mutex changeMutex_; // one change of stream at a time
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    bool stopped_ = false;
    bool running_ = true;
    LiveSettings wanted_;
    std::shared_ptr<client::FrameStream> stream_; // null while stopped
    std::optional<unsigned> streamFocus_;         // the focus stream_'s frames are taken at
    std::uint64_t generation_ = 0;                // counts the streams started
    std::deque<std::pair<std::uint64_t, std::chrono::steady_clock::time_point>> frameTimes_; // the maker's

    std::thread maker_;
    std::thread watcher_;
};

} // namespace korvelux::live
