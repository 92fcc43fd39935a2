// camera_capture.cpp: one frame on the session's worker: the settings programmed, the exposure, the read-out with
// a bounded wait, and the window asked for cut out of the one the camera delivered.
#include "camera_state.h"
#include "entry_points.h"
#include "frame_access.h"
#include "korvelux/client/error.h"
#include "session_driver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

Error cancelledError() { return Error(ErrorKind::Cancelled, "the exposure was cancelled"); }

// The window asked for, row by row out of the driver's buffer: the only copy of the pixels the session makes.
PixelBytes cutOut(const std::uint8_t *delivered, const CameraReadout &readout, const FrameGeometry &geometry) {
    // Each byte is copied in below: the buffer is not cleared first.
    PixelBytes pixels(static_cast<std::size_t>(geometry.width) * geometry.height);
    if (readout.width == geometry.width) {
        std::memcpy(pixels.data(), delivered + static_cast<std::size_t>(readout.cropRows) * readout.width,
                    pixels.size());
        return pixels;
    }
    for (unsigned y = 0; y < geometry.height; ++y)
        std::memcpy(pixels.data() + static_cast<std::size_t>(y) * geometry.width,
                    delivered + static_cast<std::size_t>(y + readout.cropRows) * readout.width + readout.cropColumns,
                    geometry.width);
    return pixels;
}

} // namespace

milliseconds frameBudget(unsigned exposureMs, double timeScale) {
    return milliseconds(
        static_cast<long long>(std::ceil((2.0 * exposureMs + CAMERA_MARGIN_MS) / timeScale + HOST_MARGIN_MS)));
}

milliseconds Camera::frameTimeBudget() const {
    const SimulatedCamera *sim = library_->simulator();
    return frameBudget(settings().exposureMs, sim != nullptr ? sim->timeScale() : 1.0);
}

std::shared_ptr<Frame> takeFrame(const std::shared_ptr<Library> &library, Camera::State &s, const ExposureJob &job,
                                 const std::function<void(ExposureState, double)> &update) {
    if (job.cancelled()) throw cancelledError();
    if (!s.open) throw Error(ErrorKind::NotOpen, "the camera is not open");
    const EntryPoints &e = library->entryPoints();
    const Settings &settings = job.settings;
    programSettings(e, settings);
    if (job.cancelled()) throw cancelledError();

    const SimulatedCamera *sim = library->simulator();
    const double timeScale = sim != nullptr ? sim->timeScale() : 1.0;
    const milliseconds budget = frameBudget(settings.exposureMs, timeScale);
    s.semaphore.drain();
    const system_clock::time_point startUtc = system_clock::now();
    const steady_clock::time_point started = steady_clock::now();
    e.ThreadedExposure(nullptr);

    const auto cancelled = [&] {
        if (!stopFrame(e, steady_clock::now() + budget))
            throw Error(ErrorKind::FrameTimedOut, "the frame was cancelled, but the driver did not stop taking it");
        throw cancelledError();
    };
    // A release seen after cancel() may be cancel()'s own wake-up; cancel wins either way.
    const auto frameReleased = [&](bool taken) {
        if (taken && job.cancelled()) cancelled();
        return taken;
    };
    bool reading = false;
    for (;;) {
        if (job.cancelled()) cancelled();
        if (frameReleased(s.semaphore.tryTake())) break;
        // The driver releases the semaphore only for a frame that came, and before it clears its busy flag: a
        // clear flag without a release is a frame it gave up on (or never began).
        if (e.isExposing() == 0) {
            if (frameReleased(s.semaphore.tryTake())) break;
            // A frame lost after the host cancelled it is the cancelled exposure the host asked for.
            if (job.cancelled()) throw cancelledError();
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
        const double elapsedCameraMs = duration<double, std::milli>(elapsed).count() * timeScale;
        const double left = std::max(0.0, settings.exposureMs - elapsedCameraMs);
        reading = reading || left <= 0;
        update(reading ? ExposureState::Reading : ExposureState::Exposing, left);
        // Woken when the exposure ends too, so that the read-out is reported as it begins.
        const auto slice = reading ? WAIT_SLICE
                                   : std::clamp(milliseconds(static_cast<long long>(std::ceil(left / timeScale))),
                                                milliseconds(1), WAIT_SLICE);
        if (frameReleased(s.semaphore.waitFor(slice))) break;
    }
    if (!reading) update(ExposureState::Reading, 0); // every frame is read out, however quickly
    // The worker's last act is to clear the flag; the next frame cannot start before.
    const auto idleBy = steady_clock::now() + budget;
    while (e.isExposing() != 0 && steady_clock::now() < idleBy)
        std::this_thread::sleep_for(IDLE_POLL);

    auto frame = std::make_shared<Frame>();
    using detail::FrameAccess;
    FrameAccess::geometry(*frame) = geometryOf(settings.window, settings.binning);
    FrameAccess::exposureMs(*frame) = settings.exposureMs;
    FrameAccess::gainPercent(*frame) = settings.gainPercent;
    FrameAccess::startUtc(*frame) = startUtc;
    FrameAccess::sequence(*frame) = ++s.framesCaptured;
    FrameAccess::pixels(*frame) =
        cutOut(e.getbufptr(), readoutFor(settings.window, settings.binning), frame->geometry());
    return frame;
}

} // namespace korvelux::client
