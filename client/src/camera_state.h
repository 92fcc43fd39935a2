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
#include <vector>

namespace korvelux::client {

struct EntryPoints;

// How an exposure ended, for the capture() that waits for it.
struct ExposureOutcome {
    bool finished = false;
    std::shared_ptr<Frame> frame;
    std::optional<ExposureFailure> failure;
};

// An exposure's identity, and the cancel meant for it alone.
struct ExposureTicket {
    explicit ExposureTicket(std::uint64_t exposure) : id(exposure) {}
    const std::uint64_t id;
    std::atomic<bool> cancelled{false};
};

// One exposure handed to the worker.
struct ExposureJob {
    std::shared_ptr<ExposureTicket> ticket;
    Settings settings;
    ExposureCallback onEvent;
    std::shared_ptr<ExposureOutcome> outcome;  // capture()'s, or null
    std::shared_ptr<FrameStream::Core> stream; // a stream's frame, or null

    std::uint64_t id() const { return ticket->id; }
    bool cancelled() const { return ticket->cancelled.load(); }
};

// Lock order: captureMutex, sessionMutex, a stream's mutex, jobMutex; settingsMutex is taken alone.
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

    mutable std::mutex jobMutex;
    mutable std::condition_variable jobChanged;
    // Exposures waiting for the worker, in the order they are taken.
    std::deque<ExposureJob> pending;
    std::shared_ptr<ExposureTicket> running; // the exposure the worker has taken on; null when none
    std::uint64_t lastId = 0;
    ExposureStatus status; // of the latest exposure
    ReconnectPolicy reconnect;
    bool stopping = false;
    std::vector<std::weak_ptr<FrameStream::Core>> streams; // every stream made, until it is gone
    std::thread worker;

    // Queues an exposure at the back, with jobMutex held; returns its number.
    std::uint64_t queue(const Settings &jobSettings, ExposureCallback onEvent, std::shared_ptr<ExposureOutcome> outcome,
                        std::shared_ptr<FrameStream::Core> stream);
    // Cancels one exposure, with jobMutex held: wakes the worker when it is the one running.
    void cancelTicket(ExposureTicket &ticket);
    // With jobMutex held: an exposure may be queued (a camera that left and did not come back is tried again by
    // the next exposure, where the host asked for it).
    bool acceptsExposures() const { return !stopping && (open || (reconnect.enabled && !closedByHost)); }
    bool runningUncancelled() const { return running != nullptr && !running->cancelled.load(); }
};

// Closes the driver's camera, if open, without touching the worker (which may be the caller).
void closeSession(const EntryPoints &e, Camera::State &state);

// Cancels every exposure and ends every stream, for close() (session_capture.cpp).
void closeStreamsAndExposures(Camera::State &state);

// The worker's body: takes exposures until the session stops (session_worker.cpp).
void runSessionWorker(Camera &camera, Camera::State &state);

// Takes one frame for the job on the worker, with captureMutex held: programs the settings, exposes, reads,
// and cuts out the window asked for. Reports progress through update. Throws Error (camera_capture.cpp).
std::shared_ptr<Frame> takeFrame(const std::shared_ptr<Library> &library, Camera::State &state, const ExposureJob &job,
                                 const std::function<void(ExposureState, double)> &update);

// The longest a frame of this exposure may take, in real time.
std::chrono::milliseconds frameBudget(unsigned exposureMs, double timeScale);

} // namespace korvelux::client
