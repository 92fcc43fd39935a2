// camera.h: the camera session: open and close by RAII, settings, frames, guide pulses.
#pragma once

#include "korvelux/client/frame.h"
#include "korvelux/client/guide_directions.h"
#include "korvelux/client/library.h"
#include "korvelux/client/settings.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace korvelux::client {

// Called from capture() about ten times a second while a frame is on its way.
struct CaptureProgress {
    double exposureLeftMs = 0; // camera time; 0 once the exposure has ended and the frame is being read
};
using ProgressCallback = std::function<void(const CaptureProgress &)>;

// An open camera. The constructor opens it (openUSB: the firmware load and version check included) and
// the destructor closes it, also on an error path.
//
// Thread-safety: capture() runs on one thread at a time (a second caller waits). cancel(), isExposing(),
// isOpen(), settings(), frameTimeBudget(), firmwareVersion(), pulse(), guide() and stopGuide() may be called
// from any thread, also while capture() runs (and from its progress callback); the driver takes guide pulses
// during an exposure. apply(), close() and reopen() wait for a capture in progress to end; call cancel() first
// to end it at once. The progress callback must not call apply(), close(), reopen() or capture().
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
    void close();
    // Closes, opens the camera again (firmware load included) and applies the same settings: for a camera
    // that dropped off the bus. Throws as the constructor does.
    void reopen();

    // The settings the next frame is taken with. Throws Error(InvalidSetting) and sends nothing when
    // problemWith(settings) finds a problem; otherwise programs the camera at once, so the next
    // exposure starts without the camera's settle time.
    void apply(const Settings &settings);
    Settings settings() const;

    // Takes one frame with the current settings and waits for it with a bounded time-out (the exposure,
    // the read-out and the driver's own time-outs, in camera time, plus a margin for the host).
    // Throws Error(FrameFailed), Error(FrameTimedOut) or Error(Cancelled); the camera stays open and the
    // next capture() may be tried.
    Frame capture(const ProgressCallback &progress = {});
    // The longest capture() waits for a frame of the current settings, in real time.
    std::chrono::milliseconds frameTimeBudget() const;
    // Ends the capture in progress, from any thread; that capture() throws Error(Cancelled). Does nothing
    // when no frame is being taken.
    void cancel();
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

  private:
    struct State;
    std::shared_ptr<Library> library_;
    std::unique_ptr<State> state_;
};

} // namespace korvelux::client
