// camera_capture.cpp: one frame on the driver's thread, waited for with a bounded time-out and cancellable.
#include "camera_state.h"
#include "entry_points.h"
#include "korvelux/client/error.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace korvelux::client {

namespace {

using namespace std::chrono;

constexpr milliseconds WAIT_SLICE{100};
// Camera time beyond the exposure: the read-out, a settle the driver may add when it reprograms, and its bulk
// time-out of 2 s. Twice the exposure, so the driver may read a damaged frame once more before we give up.
constexpr double CAMERA_MARGIN_MS = 6000;
// Real time for the host side: starting the driver's thread, stripping lines.
constexpr double HOST_MARGIN_MS = 3000;
// How often the abort is sent again while a stopped frame's thread winds down: the driver reads a frame the
// camera dropped once more, and each abort ends one such read.
constexpr milliseconds ABORT_INTERVAL{100};
constexpr milliseconds IDLE_POLL{1};

milliseconds budgetFor(unsigned exposureMs, double timeScale) {
    return milliseconds(
        static_cast<long long>(std::ceil((2.0 * exposureMs + CAMERA_MARGIN_MS) / timeScale + HOST_MARGIN_MS)));
}

// Marks a capture in progress for cancel(), for as long as it waits.
class CaptureMark {
  public:
    CaptureMark(std::atomic<bool> &capturing, std::atomic<bool> &cancelRequested) : capturing_(capturing) {
        cancelRequested = false;
        capturing_ = true;
    }
    ~CaptureMark() { capturing_ = false; }
    CaptureMark(const CaptureMark &) = delete;
    CaptureMark &operator=(const CaptureMark &) = delete;

  private:
    std::atomic<bool> &capturing_;
};

// Aborts the frame in progress and waits until the driver's thread has ended; false if it had not by the deadline.
bool stopFrame(const EntryPoints &e, steady_clock::time_point deadline) {
    auto nextAbort = steady_clock::now();
    while (e.isExposing() != 0) {
        const auto now = steady_clock::now();
        if (now >= deadline) return false;
        if (now >= nextAbort) {
            e.CancelExposure();
            nextAbort = now + ABORT_INTERVAL;
        }
        std::this_thread::sleep_for(IDLE_POLL);
    }
    return true;
}

} // namespace

milliseconds Camera::frameTimeBudget() const {
    const SimulatedCamera *sim = library_->simulator();
    return budgetFor(settings().exposureMs, sim != nullptr ? sim->timeScale() : 1.0);
}

Frame Camera::capture(const ProgressCallback &progress) {
    const std::lock_guard captureLock(state_->captureMutex);
    if (!state_->open) throw Error(ErrorKind::NotOpen, "the camera is not open");
    const EntryPoints &e = library_->entryPoints();
    const Settings settings = this->settings();
    const SimulatedCamera *sim = library_->simulator();
    const double timeScale = sim != nullptr ? sim->timeScale() : 1.0;
    const milliseconds budget = budgetFor(settings.exposureMs, timeScale);

    State &s = *state_;
    const CaptureMark mark(s.capturing, s.cancelRequested);
    s.semaphore.drain();
    const system_clock::time_point startUtc = system_clock::now();
    const steady_clock::time_point started = steady_clock::now();
    e.ThreadedExposure(nullptr);

    const auto cancelled = [&] {
        if (!stopFrame(e, steady_clock::now() + budget))
            throw Error(ErrorKind::FrameTimedOut, "the frame was cancelled, but the driver did not stop taking it");
        throw Error(ErrorKind::Cancelled, "the frame was cancelled");
    };
    // A release seen after cancel() may be cancel()'s own wake-up; cancel wins either way.
    const auto frameReleased = [&](bool taken) {
        if (taken && s.cancelRequested) cancelled();
        return taken;
    };
    for (;;) {
        if (s.cancelRequested) cancelled();
        if (frameReleased(s.semaphore.tryTake())) break;
        // The driver releases the semaphore only for a frame that came, and before it clears its busy flag: a
        // clear flag without a release is a frame it gave up on (or never began).
        if (e.isExposing() == 0) {
            if (frameReleased(s.semaphore.tryTake())) break;
            throw Error(ErrorKind::FrameFailed,
                        "the frame did not arrive: the driver gave up on it (a damaged frame, or the camera left)");
        }
        const auto elapsed = steady_clock::now() - started;
        if (elapsed > budget) {
            stopFrame(e, steady_clock::now() + budget);
            throw Error(ErrorKind::FrameTimedOut, "the frame did not arrive within " +
                                                      std::to_string((budget.count() + 500) / 1000) +
                                                      " s; the camera stopped sending (check its cable and power)");
        }
        if (progress) {
            const double elapsedCameraMs = duration<double, std::milli>(elapsed).count() * timeScale;
            progress(CaptureProgress{std::max(0.0, settings.exposureMs - elapsedCameraMs)});
        }
        if (frameReleased(s.semaphore.waitFor(WAIT_SLICE))) break;
    }
    // The worker's last act is to clear the flag; the next frame cannot start before.
    const auto idleBy = steady_clock::now() + budget;
    while (e.isExposing() != 0 && steady_clock::now() < idleBy)
        std::this_thread::sleep_for(IDLE_POLL);

    Frame frame;
    frame.geometry_ = geometryOf(settings.window, settings.binning);
    frame.exposureMs_ = settings.exposureMs;
    frame.gainPercent_ = settings.gainPercent;
    frame.startUtc_ = startUtc;
    frame.sequence_ = ++s.framesCaptured;
    const std::uint8_t *delivered = e.getbufptr();
    frame.pixels_.assign(delivered, delivered + static_cast<std::size_t>(frame.width()) * frame.height());
    frame.library_ = library_;
    return frame;
}

} // namespace korvelux::client
