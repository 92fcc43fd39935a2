// frame_stream.cpp: a stream's frames handed to its consumer, its settings and health, its own cancel, and the
// worker's reports that keep it going.
#include "stream_core.h"

#include "korvelux/client/error.h"

#include <algorithm>

namespace korvelux::client {

namespace {

ExposureFailure failureOf(ErrorKind kind, const std::string &message) { return ExposureFailure(Error(kind, message)); }

} // namespace

// Call with the stream's mutex held, a session attached and no exposure in flight. The stream's
// mutex is taken before jobMutex wherever both are held.
void FrameStream::Core::queueNext() {
    if (options.duration && std::chrono::steady_clock::now() - began >= *options.duration) {
        end(std::nullopt); // the run's time is up: this frame would start after it
        return;
    }
    std::optional<ExposureFailure> refused;
    {
        // The new job's ticket is read under the same lock, so no other job can slip in behind it.
        // A refusal is only noted here and acted on after unlocking, since end() may take jobMutex
        // itself.
        const std::lock_guard lock(session->jobMutex);
        if (session->acceptsExposures()) {
            session->queue(settings, {}, nullptr, self.lock());
            current = session->pending.back().ticket;
        } else {
            refused = failureOf(ErrorKind::NotOpen, "the camera is not open");
        }
    }
    if (refused) {
        end(refused);
        return;
    }
    session->jobChanged.notify_all();
}

// Call with the stream's mutex held. The first call decides the error and later ones change
// nothing. With an exposure in flight it only asks for the cancel, and the phase turns to Stopped
// when streamExposureEnded reports back; with none it is Stopped at once.
void FrameStream::Core::end(const std::optional<ExposureFailure> &error) {
    if (ended) return;
    ended = true;
    stopError = error;
    parked = false;
    if (current && session != nullptr) {
        const std::lock_guard lock(session->jobMutex);
        session->cancelTicket(*current);
    }
    if (!current) {
        health.phase = StreamPhase::Stopped;
        health.error = stopError;
    }
    touched();
}

// The settings are read as the exposure begins, not when it was queued, so a change() made in
// between still counts.
Settings streamExposureBegins(FrameStream::Core &core) {
    const std::lock_guard lock(core.mutex);
    if (!core.ended) {
        core.health.phase = StreamPhase::Exposing;
        core.health.exposureLeftMs = core.settings.exposureMs;
        core.touched();
    }
    return core.settings;
}

void streamProgress(FrameStream::Core &core, ExposureState state, double exposureLeftMs) {
    const std::lock_guard lock(core.mutex);
    if (core.ended) return;
    core.health.phase = state == ExposureState::Reading ? StreamPhase::Reading : StreamPhase::Exposing;
    core.health.exposureLeftMs = exposureLeftMs;
    core.touched();
}

// Started resets the attempt count, and only Back adds to reconnects. GaveUp and Stopped leave the
// phase as it was.
void streamReconnectStep(FrameStream::Core &core, const ReconnectEvent &event) {
    const std::lock_guard lock(core.mutex);
    if (core.ended) return;
    StreamHealth &h = core.health;
    switch (event.step) {
    case ReconnectStep::Started:
        h.phase = StreamPhase::Reconnecting;
        h.reason = event.message;
        h.attempt = 0;
        break;
    case ReconnectStep::Waiting:
        h.phase = StreamPhase::Reconnecting;
        h.reason = event.message;
        h.attempt = event.attempt;
        break;
    case ReconnectStep::Back:
        h.phase = StreamPhase::Running;
        h.attempt = event.attempt;
        ++h.reconnects;
        break;
    case ReconnectStep::GaveUp:
    case ReconnectStep::Stopped:
        h.attempt = event.attempt;
        break;
    }
    core.touched();
}

void streamExposureEnded(FrameStream::Core &core, std::shared_ptr<Frame> frame, const std::optional<Error> &failure,
                         bool goesOn) {
    const std::lock_guard lock(core.mutex);
    // Moving leaves current null, which end(), next() and stop() read as nothing in flight. It
    // must come first, or an end() below would cancel a finished ticket and leave the phase
    // unsettled.
    core.lastEnded = std::move(core.current);
    StreamHealth &h = core.health;
    if (frame) {
        ++h.framesTaken;
        ++core.handedOver;
        // With a depth of 2 and two frames waiting, a third pushes out the oldest: framesTaken is
        // 3, framesDropped 1. The dropped frame still counts towards options.count.
        if (core.frames.size() >= core.options.depth) {
            // Only KeepNewest gets here: BlockProducer starts no exposure while the queue is full.
            core.frames.pop_front();
            ++h.framesDropped;
        }
        core.frames.push_back(std::move(frame));
    } else if (failure && !goesOn && !core.ended) {
        core.end(ExposureFailure(*failure));
    }
    // Checked before queueNext(), so a count of 3 starts no fourth exposure. Frames still queued
    // can be fetched after the end.
    if (!core.ended && core.options.count && core.handedOver >= *core.options.count) core.end(std::nullopt);
    if (core.ended) {
        h.phase = StreamPhase::Stopped;
        h.error = core.stopError;
    } else if (core.session == nullptr) {
        core.end(failureOf(ErrorKind::NotOpen, "the camera is closed"));
    } else if (core.options.overflow == StreamOverflow::BlockProducer && core.frames.size() >= core.options.depth) {
        // No exposure is queued while parked; next() starts the following one once it has taken a
        // frame.
        core.parked = true;
        h.phase = StreamPhase::Running;
    } else {
        h.phase = StreamPhase::Running;
        core.queueNext();
    }
    core.touched();
}

// Streams are gathered under jobMutex but ended after it is released: end() runs under the
// stream's mutex, which comes before jobMutex, and the reverse order could deadlock. The shared
// pointers keep each core alive meanwhile.
void endStreams(Camera::State &state, const Error &error) {
    std::vector<std::shared_ptr<FrameStream::Core>> streams;
    {
        const std::lock_guard lock(state.jobMutex);
        std::erase_if(state.streams, [](const std::weak_ptr<FrameStream::Core> &s) { return s.expired(); });
        for (const auto &weak : state.streams)
            if (auto core = weak.lock()) streams.push_back(std::move(core));
    }
    for (const auto &core : streams) {
        const std::lock_guard lock(core->mutex);
        core->end(ExposureFailure(error));
    }
}

void detachStreams(Camera::State &state) {
    std::vector<std::shared_ptr<FrameStream::Core>> streams;
    {
        const std::lock_guard lock(state.jobMutex);
        for (const auto &weak : state.streams)
            if (auto core = weak.lock()) streams.push_back(std::move(core));
        state.streams.clear();
    }
    for (const auto &core : streams) {
        const std::lock_guard lock(core->mutex);
        // This must run before session is cleared, as end() cancels through it. It does nothing on
        // a stream already ended, so the phase and error are set by hand below, keeping the first
        // error.
        core->end(failureOf(ErrorKind::NotOpen, "the camera is closed"));
        core->session = nullptr;
        core->current.reset(); // the worker has ended: nothing runs for the stream
        core->health.phase = StreamPhase::Stopped;
        core->health.error = core->stopError;
        core->touched();
    }
}

std::unique_ptr<FrameStream> Camera::stream(const Settings &settings, StreamOptions options) {
    if (const auto problem = problemWith(settings)) throw Error(ErrorKind::InvalidSetting, *problem);
    // A depth of 0 would make the queue count as full while empty: BlockProducer would park after
    // its first frame regardless, and KeepNewest would pop from an empty queue.
    options.depth = std::max<std::size_t>(options.depth, 1);
    auto core = std::make_shared<FrameStream::Core>();
    core->self = core;
    core->session = state_.get();
    core->options = options;
    core->settings = settings;
    {
        // The stream's mutex is held from registration until the first exposure is queued, so an
        // endStreams() or detachStreams() that finds the new stream must wait until it is set up.
        const std::lock_guard lock(core->mutex);
        {
            const std::lock_guard jobs(state_->jobMutex);
            if (!state_->acceptsExposures()) throw Error(ErrorKind::NotOpen, "the camera is not open");
            state_->streams.push_back(core);
        }
        if (options.count && *options.count == 0)
            core->end(std::nullopt);
        else
            core->queueNext();
    }
    return std::make_unique<FrameStream>(core);
}

FrameStream::FrameStream(std::shared_ptr<Core> core) : core_(std::move(core)) {}

// This can block, as stop() waits for a running exposure to end.
FrameStream::~FrameStream() { stop(); }

FrameStream::Next FrameStream::next(std::chrono::milliseconds wait, std::shared_ptr<const Frame> &frame) {
    std::shared_ptr<Frame> taken;
    const Next n = next(wait, taken);
    // The caller's pointer is left untouched on Pending and End.
    if (n == Next::Frame) frame = std::move(taken);
    return n;
}

FrameStream::Next FrameStream::next(std::chrono::milliseconds wait, std::shared_ptr<Frame> &frame) {
    Core &c = *core_;
    std::unique_lock lock(c.mutex);
    // Ended is not enough: an exposure in flight may still deliver a last frame. Waiting frames
    // are handed out before End is reported.
    const auto over = [&] { return c.ended && !c.current; };
    c.changed.wait_for(lock, wait, [&] { return !c.frames.empty() || over(); });
    if (!c.frames.empty()) {
        frame = std::move(c.frames.front());
        c.frames.pop_front();
        // Taking the frame made room, so the exposure held back by BlockProducer is queued now.
        if (c.parked && !c.ended) {
            c.parked = false;
            c.queueNext();
        }
        c.touched();
        return Next::Frame;
    }
    return over() ? Next::End : Next::Pending;
}

// Blocks until a frame comes or the stream is over, which gives null; the hour is only the length
// of one wait.
std::shared_ptr<Frame> FrameStream::next() {
    std::shared_ptr<Frame> frame;
    for (;;) {
        const Next n = next(std::chrono::hours(1), frame);
        if (n == Next::Frame) return frame;
        if (n == Next::End) return nullptr;
    }
}

// Settings are checked before anything is touched, so a refused change leaves the old ones in
// force. A running exposure keeps its own.
void FrameStream::change(const Settings &settings) {
    if (const auto problem = problemWith(settings)) throw Error(ErrorKind::InvalidSetting, *problem);
    const std::lock_guard lock(core_->mutex);
    core_->settings = settings;
    core_->touched();
}

Settings FrameStream::settings() const {
    const std::lock_guard lock(core_->mutex);
    return core_->settings;
}

StreamHealth FrameStream::health() const {
    const std::lock_guard lock(core_->mutex);
    return core_->health;
}

// Comparing with the caller's last snapshot, rather than waiting for a signal, means a change made
// between two calls is noticed at once. At the limit the health is returned even if unchanged. Of
// the error only its presence is compared.
StreamHealth FrameStream::healthAfter(const StreamHealth &seen, std::chrono::milliseconds limit) const {
    Core &c = *core_;
    std::unique_lock lock(c.mutex);
    const auto same = [&] {
        const StreamHealth &h = c.health;
        return h.phase == seen.phase && h.exposureLeftMs == seen.exposureLeftMs && h.reason == seen.reason &&
               h.attempt == seen.attempt && h.framesTaken == seen.framesTaken &&
               h.framesDropped == seen.framesDropped && h.reconnects == seen.reconnects &&
               h.error.has_value() == seen.error.has_value();
    };
    c.changed.wait_for(lock, limit, [&] { return !same(); });
    return c.health;
}

// Returns without waiting, unlike stop(); frames already queued stay available to next().
void FrameStream::cancel() {
    const std::lock_guard lock(core_->mutex);
    core_->end(std::nullopt);
}

void FrameStream::stop() {
    std::unique_lock lock(core_->mutex);
    core_->end(std::nullopt);
    // The wait releases the mutex, so the worker's streamExposureEnded, or detachStreams, can get
    // in to clear current.
    core_->changed.wait(lock, [&] { return !core_->current; });
    // The worker hands a stream its exposure's end just before it counts itself idle (so that a stream going on is
    // never seen idle): wait for that too, so the camera is free for the next caller once stop() returns, also when
    // that end was handed over before stop() was called (after a cancel()). The stream's mutex is held on purpose:
    // it comes before jobMutex, and it keeps the camera from detaching meanwhile.
    const std::shared_ptr<ExposureTicket> last = core_->lastEnded;
    Camera::State *session = core_->session;
    // With no exposure ever ended, or the camera detached, there is no worker left to wait for.
    if (last == nullptr || session == nullptr) return;
    std::unique_lock job(session->jobMutex);
    session->jobChanged.wait(job, [&] { return session->running != last; });
}

} // namespace korvelux::client
