// session_worker.cpp: the session's one worker thread, the exposures handed to it, cancel, and the reconnect after
// the camera left the bus.
#include "camera_state.h"
#include "entry_points.h"
#include "korvelux/client/error.h"
#include "session_driver.h"
#include "stream_core.h"

#include <algorithm>
#include <thread>

namespace korvelux::client {

namespace {

using namespace std::chrono;

// The longest single sleep between two looks at the cancel flag, so a cancel is noticed after
// about 50 ms however long the retry interval is.
constexpr milliseconds RECONNECT_POLL{50};

// Waits up to time, in short slices; false as soon as the exposure is cancelled.
bool sleepUnlessCancelled(const ExposureJob &job, milliseconds time) {
    const auto until = steady_clock::now() + time;
    while (steady_clock::now() < until) {
        if (job.cancelled()) return false;
        // The last slice is cut to what is left: 120 ms are slept as 50, 50 and 20.
        std::this_thread::sleep_for(std::min<steady_clock::duration>(RECONNECT_POLL, until - steady_clock::now()));
    }
    return !job.cancelled();
}

// Closes the camera and opens it again until it is back, the policy's wait has passed, or the exposure is
// cancelled. Says what happened in outcome, for the failed exposure's message.
bool reconnectCamera(Camera &camera, Camera::State &s, const ExposureJob &job, const ReconnectPolicy &policy,
                     const Error &failure, std::string &outcome) {
    const auto report = [&](ReconnectStep step, unsigned attempt, const std::string &message) {
        const ReconnectEvent event{step, attempt, message};
        if (job.stream) streamReconnectStep(*job.stream, event);
        if (policy.report) policy.report(event);
    };
    report(ReconnectStep::Started, 0, failure.what());
    // Takes captureMutex and sessionMutex itself, so the caller must hold neither here.
    closeSession(camera.library()->entryPoints(), s);
    // The time is looked at only after a failed attempt, so even a wait of zero gets one try, and
    // the last try may start late: with a wait of 10 s, a 3 s interval and instant failures, the
    // tries fall at 0, 3, 6, 9 and 12 s, and the one at 12 gives up.
    const auto giveUp = steady_clock::now() + policy.wait;
    std::string lastError;
    for (unsigned attempt = 1;; ++attempt) {
        if (job.cancelled()) break;
        if (attempt == 1 && policy.replugSimulatedCamera)
            if (SimulatedCamera *sim = camera.library()->simulator()) sim->reset(false);
        try {
            camera.reopen();
            report(ReconnectStep::Back, attempt, "the camera is back");
            outcome = "the camera was reconnected";
            return true;
        } catch (const Error &e) {
            lastError = e.what();
        }
        if (steady_clock::now() >= giveUp) {
            const std::string message = "the camera did not come back within " +
                                        std::to_string(duration_cast<seconds>(policy.wait).count()) + " s (" +
                                        lastError + ")";
            report(ReconnectStep::GaveUp, attempt, message);
            outcome = "reconnecting failed: " + lastError;
            return false;
        }
        report(ReconnectStep::Waiting, attempt, lastError);
        if (!sleepUnlessCancelled(job, policy.retryInterval)) break;
    }
    // Both breaks of the loop come here: a cancel seen before an attempt and one seen during the
    // wait between two.
    report(ReconnectStep::Stopped, 0, "reconnecting was cancelled");
    outcome = "reconnecting was cancelled";
    return false;
}

} // namespace

// NotOpen counts as well, so an exposure whose own reopening failed still goes through the
// policy's reconnect.
bool cameraMayHaveLeft(ErrorKind kind) {
    return kind == ErrorKind::FrameFailed || kind == ErrorKind::FrameTimedOut || kind == ErrorKind::NotOpen;
}

int ExposureStatus::percentExposed() const {
    if (state == ExposureState::Done || state == ExposureState::Reading) return 100;
    if (state != ExposureState::Exposing || exposureMs == 0) return 0;
    // With 2000 ms asked and 500 left this gives 0.75, so 75. The clamp keeps the result within 0
    // to 100 when the time left is negative or above the exposure; the zero exposure that would
    // divide by zero has returned already.
    const double done = (exposureMs - std::clamp(exposureLeftMs, 0.0, double(exposureMs))) / exposureMs;
    return static_cast<int>(done * 100.0);
}

void closeSession(const EntryPoints &e, Camera::State &s) {
    // The worker holds captureMutex while it takes a frame, so closing waits for that to end. The
    // exchange below lets only the first of several closes reach the driver.
    const std::lock_guard capture(s.captureMutex);
    const std::unique_lock session(s.sessionMutex);
    if (s.open.exchange(false)) closeDriver(e);
}

void runSessionWorker(Camera &camera, Camera::State &s) {
    for (;;) {
        ExposureJob job;
        ExposureStatus mine;
        {
            std::unique_lock lock(s.jobMutex);
            s.jobChanged.wait(lock, [&] { return !s.pending.empty() || s.stopping; });
            // Stopping ends the thread only once the queue is empty; exposures still queued are
            // taken out and finished first.
            if (s.pending.empty()) return;
            job = std::move(s.pending.front());
            s.pending.pop_front();
            // Set under the same lock as the pop, so waitIdle() and cancel() find the exposure
            // either queued or running, with no gap between.
            s.running = job.ticket;
            // The shared status belongs to the exposure queued last. If 8 is queued while 7 is
            // waiting, 7 starts from a blank status and its progress leaves that of 8 alone.
            mine = s.status.exposure == job.id() ? s.status : ExposureStatus{};
        }
        if (job.stream) {
            // A stream's frame takes the stream's latest settings, and they become the camera's: a reconnect opens
            // the camera again with them.
            job.settings = streamExposureBegins(*job.stream);
            const std::lock_guard lock(s.settingsMutex);
            s.settings = job.settings;
        }
        if (job.onEvent) job.onEvent(ExposureEvent{mine, nullptr});

        const auto progress = [&](ExposureState state, double left) {
            mine.state = state;
            mine.exposureLeftMs = left;
            {
                const std::lock_guard lock(s.jobMutex);
                if (s.status.exposure == job.id()) s.status = mine;
            }
            // The waiters and callbacks are called with jobMutex released, so a callback may
            // itself call status() or cancel(), which lock it.
            s.jobChanged.notify_all();
            if (job.stream) streamProgress(*job.stream, state, left);
            if (job.onEvent) job.onEvent(ExposureEvent{mine, nullptr});
        };
        std::shared_ptr<Frame> frame;
        std::optional<Error> failure;
        // The camera left and did not come back in time: this exposure opens it again first.
        if (!s.open && !s.closedByHost && !job.cancelled()) {
            try {
                camera.reopen();
            } catch (const Error &e) {
                failure = Error(ErrorKind::NotOpen, std::string("the camera is not open: ") + e.what());
            }
        }
        if (!failure) {
            // Held for the frame only: reconnectCamera() below closes the session, which locks
            // this mutex again on the same thread.
            const std::lock_guard capture(s.captureMutex);
            try {
                frame = takeFrame(camera.library(), s, job, progress);
            } catch (const Error &e) {
                failure = e;
            } catch (const std::exception &e) {
                failure = Error(ErrorKind::FrameFailed, e.what());
            }
        }
        if (failure && cameraMayHaveLeft(failure->kind()) && !job.cancelled()) {
            ReconnectPolicy policy;
            {
                const std::lock_guard lock(s.jobMutex);
                policy = s.reconnect;
            }
            if (policy.enabled) {
                progress(ExposureState::Reading, 0);
                std::string outcome;
                // A reconnect does not take the frame again. The exposure fails even when the
                // camera is back, with its first error kind and the result added to the message.
                mine.reconnected = reconnectCamera(camera, s, job, policy, *failure, outcome);
                failure = Error(failure->kind(), std::string(failure->what()) + "; " + outcome);
            }
        }

        // Settled before the stream's call below, which moves the frame away.
        mine.state = frame ? ExposureState::Done : ExposureState::Failed;
        mine.exposureLeftMs = 0;
        if (failure) mine.failure.emplace(*failure);
        // Before the worker is seen idle, so that a stream going on is never taken for one that ended.
        if (job.stream) streamExposureEnded(*job.stream, std::move(frame), failure, mine.reconnected);
        {
            // Status, running and outcome change under one lock, so a capture() that wakes to a
            // finished outcome also finds its frame or failure in place.
            const std::lock_guard lock(s.jobMutex);
            if (s.status.exposure == job.id()) s.status = mine;
            s.running.reset();
            if (job.outcome) {
                job.outcome->finished = true;
                job.outcome->frame = frame;
                job.outcome->failure = mine.failure;
            }
        }
        s.jobChanged.notify_all();
        // Sent after running was cleared, so with nothing else queued the callback may start the
        // next exposure without getting Busy. For the same reason waitIdle() can return before
        // this callback has run.
        if (job.onEvent) job.onEvent(ExposureEvent{mine, frame});
    }
}

void Camera::setReconnectPolicy(ReconnectPolicy policy) {
    // The worker copies the policy under this lock when an exposure fails, so a reconnect already
    // under way keeps the old one.
    const std::lock_guard lock(state_->jobMutex);
    state_->reconnect = std::move(policy);
}

std::uint64_t Camera::startExposure(const Settings &settings, ExposureCallback onEvent) {
    if (const auto problem = problemWith(settings)) throw Error(ErrorKind::InvalidSetting, *problem);
    std::uint64_t id = 0;
    {
        State &s = *state_;
        const std::lock_guard lock(s.jobMutex);
        if (!s.acceptsExposures()) throw Error(ErrorKind::NotOpen, "the camera is not open");
        // A cancelled exposure stays queued until its turn comes, but does not make the camera
        // busy for a new one.
        const bool waiting =
            std::any_of(s.pending.begin(), s.pending.end(), [](const ExposureJob &j) { return !j.cancelled(); });
        if (waiting || s.runningUncancelled()) throw Error(ErrorKind::Busy, "an exposure is already under way");
        id = s.queue(settings, std::move(onEvent), nullptr, nullptr);
    }
    state_->jobChanged.notify_all();
    // Locked only after jobMutex is released, so the two are not nested. The queued exposure
    // carries its own copy of the settings and does not depend on this store.
    const std::lock_guard lock(state_->settingsMutex);
    state_->settings = settings;
    return id;
}

ExposureStatus Camera::status() const {
    const std::lock_guard lock(state_->jobMutex);
    return state_->status;
}

void Camera::waitIdle() const {
    std::unique_lock lock(state_->jobMutex);
    // Cancelled exposures count until the worker is done with them. Called from a callback during
    // an exposure this would not return, as the worker running the callback is the one that clears
    // running.
    state_->jobChanged.wait(lock, [&] { return state_->pending.empty() && !state_->running; });
}

bool Camera::isExposing() const {
    const std::lock_guard lock(state_->jobMutex);
    return !state_->pending.empty() || state_->running != nullptr;
}

} // namespace korvelux::client
