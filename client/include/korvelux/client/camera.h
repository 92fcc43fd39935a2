// camera.h: the camera session: open and close by RAII, settings, frames, guide pulses.
#pragma once

#include "korvelux/client/exposure.h"
#include "korvelux/client/frame.h"
#include "korvelux/client/frame_stream.h"
#include "korvelux/client/guide_directions.h"
#include "korvelux/client/library.h"
#include "korvelux/client/reconnect.h"
#include "korvelux/client/settings.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace korvelux::client {

// Called from capture() about ten times a second while a frame is on its way.
struct CaptureProgress {
    double exposureLeftMs = 0;  // camera time; 0 once the exposure has ended and the frame is being read
    std::uint64_t exposure = 0; // the capture's own exposure, for cancel(exposure)
    bool waiting = false;       // true while it waits for its turn on the camera
};
using ProgressCallback = std::function<void(const CaptureProgress &)>;

struct CaptureOptions {
    ProgressCallback progress;
    // The caller's own time-out, measured from the call, the wait for its turn included; the session's own
    // bounded wait for the frame applies too (whichever ends first). A capture past it is cancelled and throws
    // Error(FrameTimedOut).
    std::optional<std::chrono::milliseconds> timeout;
};

// The camera session: an open camera and the one worker thread that takes its exposures. The constructor opens it
// (openUSB: the firmware load and version check included) and the destructor closes it, also on an error path.
//
// Exposures run on the session's worker, one at a time: startExposure() hands one over and returns, capture()
// hands one over and waits for its frame. The worker applies the exposure's settings, takes the frame, cuts the
// window asked for out of the aligned one the camera delivers, and reports each step. cancel() ends the exposure
// wherever it is: waiting to start, while its settings are applied (the camera's settle after a new register
// block, up to 1.2 s, is not interruptible), exposing, or reading out; the camera stops within a second of camera
// time.
//
// Every exposure has a number (its identity): cancel(exposure) and FrameStream::cancel() end only their own.
//
// Turns: exposures are taken one at a time, first come, first served. A capture() joins the back of the queue at the
// call. A stream queues its next exposure when its last frame comes in (or, blocked by its consumer, when the
// consumer makes room), so a capture() asked for during a stream's frame is taken right after that frame, and two
// streams, or a stream and a series of captures, take turns frame by frame. startExposure() does not queue: it is
// refused with Error(Busy) while any exposure waits or runs.
//
// Thread-safety: every member may be called from any thread.
// Guide calls and queries run beside an exposure (the driver takes guide pulses during one). apply(), close() and
// reopen() wait for the exposure in progress; call cancel() first to end it at once. Callbacks (progress,
// exposure events, reconnect reports) must not call apply(), close(), reopen(), capture() or waitIdle(); an
// exposure callback may call startExposure() from its final event.
class Camera {
  public:
    // The camera counts a pulse in tenths of a millisecond in a signed 32-bit word.
    static constexpr unsigned MAX_PULSE_MS = 214748364;

    // Throws Error(NoCamera) or Error(FirmwareRejected) with the reason.
    explicit Camera(std::shared_ptr<Library> library);
    ~Camera();
    Camera(const Camera &) = delete;
    Camera &operator=(const Camera &) = delete;

    bool isOpen() const;
    // Cancels the exposure in progress, waits for the worker to stop, and closes the camera.
    void close();
    // Closes, opens the camera again (firmware load included) and applies the same settings: for a camera
    // that dropped off the bus. Throws as the constructor does.
    void reopen();

    // What the session does when an exposure fails because the camera may have left the bus. Off by default.
    void setReconnectPolicy(ReconnectPolicy policy);

    // The settings the next frame is taken with. Throws Error(InvalidSetting) and sends nothing when
    // problemWith(settings) finds a problem; otherwise programs the camera at once, so the next
    // exposure starts without the camera's settle time.
    void apply(const Settings &settings);
    Settings settings() const;

    // Starts one exposure with these settings (they become the current settings) and returns at once; the events
    // go to onEvent. Returns the exposure's number. Throws Error(InvalidSetting) and sends nothing for settings the
    // camera cannot take, Error(NotOpen), or Error(Busy) while another exposure is waiting or under way and not
    // cancelled (a cancelled one still winding down does not stop a new one: it starts once the camera is idle).
    std::uint64_t startExposure(const Settings &settings, ExposureCallback onEvent = {});
    // The latest exposure's state, and progress.
    ExposureStatus status() const;
    // Waits until no exposure is waiting or under way.
    void waitIdle() const;

    // Takes one frame with the current settings and waits for it with a bounded time-out (the exposure,
    // the read-out and the driver's own time-outs, in camera time, plus a margin for the host).
    // Throws Error(FrameFailed), Error(FrameTimedOut) or Error(Cancelled); the camera stays open and the
    // next capture() may be tried.
    Frame capture(const ProgressCallback &progress = {});
    // capture() with the caller's own time-out; see CaptureOptions.
    Frame capture(const CaptureOptions &options);
    // Starts a stream of frames with these settings; see FrameStream. Throws as startExposure() does, but never
    // Error(Busy): the stream takes its turns.
    std::unique_ptr<FrameStream> stream(const Settings &settings, StreamOptions options = {});
    // The longest capture() waits for a frame of the current settings, in real time.
    std::chrono::milliseconds frameTimeBudget() const;
    // Ends every exposure waiting or under way, streams included, from any thread, wherever it is; each fails with
    // Error(Cancelled). Returns at once; waitIdle() waits for the camera to stop. Does nothing when no exposure is
    // waiting or under way.
    void cancel();
    // Ends this one exposure (a number startExposure() returned or CaptureProgress gave), and no other. Does
    // nothing when it has already ended.
    void cancel(std::uint64_t exposure);
    // True while an exposure is waiting or under way.
    bool isExposing() const;

    // A guide pulse of ms milliseconds in one sky direction, on that direction's axis only: the other axis gets
    // no command, so a pulse running on it goes on. Throws Error(InvalidSetting) for a pulse longer than the
    // camera's duration field holds (MAX_PULSE_MS).
    void pulse(GuideDirection direction, unsigned ms, const GuideMapping &mapping = {});
    // The camera's own form: a direction word and a duration per axis (-1 sends no pulse on that axis).
    void guide(unsigned directionBits, int xMs, int yMs);
    void stopGuide(bool x, bool y);

    // The version the camera's firmware reports.
    long firmwareVersion() const;

    const std::shared_ptr<Library> &library() const { return library_; }

    struct State; // the session's state, private to the client layer

  private:
    std::shared_ptr<Library> library_;
    std::unique_ptr<State> state_;
};

} // namespace korvelux::client
