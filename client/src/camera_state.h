// camera_state.h: what one camera session keeps between calls: its worker, its exposures, and the locks that order
// them.
#pragma once

#include "frame_semaphore.h"
#include "korvelux/client/camera.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>

namespace korvelux::client {

struct EntryPoints;

// How an exposure ended, for the capture() that waits for it.
struct ExposureOutcome {
    bool finished = false;
    std::shared_ptr<Frame> frame;
    std::optional<ExposureFailure> failure;
};

// One exposure handed to the worker.
struct ExposureJob {
    std::uint64_t id = 0;
    Settings settings;
    ExposureCallback onEvent;
    std::shared_ptr<ExposureOutcome> outcome; // capture()'s, or null
};

// Lock order: captureMutex, sessionMutex, jobMutex; settingsMutex is taken alone.
// - captureMutex: the worker holds it while it takes an exposure, apply() while it programs the camera, close()
//   and reopen() while they close or open it: the driver's settings and frames are used by one of them at a time.
// - sessionMutex: close() and reopen() hold it exclusively, guide calls and queries shared, so nothing closes the
//   camera under a driver call and guiding runs beside an exposure.
// - jobMutex: the queue of one exposure, the status and the worker's life; never held while the driver works or a
//   callback runs.
struct Camera::State {
    std::mutex captureMutex;
    std::shared_mutex sessionMutex;
    mutable std::mutex settingsMutex; // guards settings only
    Settings settings;

    std::atomic<bool> open{false};
    // close() was asked for: no exposure reopens the camera until reopen() (a reconnect may, after it left).
    std::atomic<bool> closedByHost{false};
    FrameSemaphore semaphore;         // released by the driver after each frame; by cancel() to wake the worker
    std::uint64_t framesCaptured = 0; // the worker's

    std::mutex serveMutex; // capture() callers, one at a time

    mutable std::mutex jobMutex;
    mutable std::condition_variable jobChanged;
    // Exposures waiting for the worker: one, and cancelled ones before it that still have to report their end.
    std::deque<ExposureJob> pending;
    std::uint64_t runningId = 0; // the exposure the worker has taken on; 0 when none
    std::uint64_t lastId = 0;
    ExposureStatus status; // of the latest exposure
    ReconnectPolicy reconnect;
    bool stopping = false;
    // Every exposure numbered up to this one is cancelled; read by the worker without the lock.
    std::atomic<std::uint64_t> cancelledUpTo{0};
    std::thread worker;

    bool cancelled(std::uint64_t id) const { return cancelledUpTo.load() >= id; }
};

// Closes the driver's camera, if open, without touching the worker (which may be the caller).
void closeSession(const EntryPoints &e, Camera::State &state);

// The worker's body: takes exposures until the session stops (session_worker.cpp).
void runSessionWorker(Camera &camera, Camera::State &state);

// Takes one frame for the job on the worker, with captureMutex held: programs the settings, exposes, reads,
// and cuts out the window asked for. Reports progress through update. Throws Error (camera_capture.cpp).
std::shared_ptr<Frame> takeFrame(const std::shared_ptr<Library> &library, Camera::State &state, const ExposureJob &job,
                                 const std::function<void(ExposureState, double)> &update);

// The longest a frame of this exposure may take, in real time.
std::chrono::milliseconds frameBudget(unsigned exposureMs, double timeScale);

} // namespace korvelux::client
