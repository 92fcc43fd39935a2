// stream_core.h: what a frame stream shares with the session's worker: its settings, its waiting frames, its health,
// and the exposure it has queued or running.
#pragma once

#include "camera_state.h"
#include "korvelux/client/frame_stream.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace korvelux::client {

// Lock order: the stream's mutex before the session's jobMutex; the worker holds neither while it calls in here.
struct FrameStream::Core {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::weak_ptr<Core> self;
    Camera::State *session = nullptr; // null once the camera is gone
    StreamOptions options;
    Settings settings; // of the next frame started
    std::deque<std::shared_ptr<Frame>> frames;
    std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();
    StreamHealth health;
    std::uint64_t version = 0;                 // grows with every change a consumer may wait for
    std::uint64_t handedOver = 0;              // frames taken and kept for the consumer (dropped ones included)
    std::shared_ptr<ExposureTicket> current;   // the stream's exposure, queued or running; null when none
    std::shared_ptr<ExposureTicket> lastEnded; // the exposure whose end the worker handed over last
    bool parked = false;                       // full, waiting for the consumer to make room
    bool ended = false;                        // no exposure is started any more
    std::optional<ExposureFailure> stopError;  // set by whoever ended it, when not the stream itself

    void touched() {
        ++version;
        changed.notify_all();
    }
    // Queues the next frame, with mutex held (and session set); ends the stream when the camera takes none.
    void queueNext();
    // Ends the stream with mutex held, cancelling its exposure; error empty for its own end.
    void end(const std::optional<ExposureFailure> &error);
};

// The worker's reports of a stream's exposure, made with no lock held.
// It is taken: returns the settings it runs with (the stream's latest).
Settings streamExposureBegins(FrameStream::Core &core);
void streamProgress(FrameStream::Core &core, ExposureState state, double exposureLeftMs);
void streamReconnectStep(FrameStream::Core &core, const ReconnectEvent &event);
// It ended with a frame or a failure; queues the next one when the stream goes on. goesOn: the camera was
// reconnected after the failure.
void streamExposureEnded(FrameStream::Core &core, std::shared_ptr<Frame> frame, const std::optional<Error> &failure,
                         bool goesOn);

// Ends every stream of the session with this error (cancel() of the camera, close()); no lock held.
void endStreams(Camera::State &state, const Error &error);
// The camera is being destroyed: the streams no longer reach it.
void detachStreams(Camera::State &state);

} // namespace korvelux::client
