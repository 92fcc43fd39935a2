// session_worker.cpp: the session's one worker thread, the exposures handed to it, cancel, and the reconnect after
// the camera left the bus.
#include "camera_state.h"
#include "entry_points.h"
#include "korvelux/client/error.h"
#include "session_driver.h"

#include <algorithm>
#include <thread>

namespace korvelux::client {

namespace {

using namespace std::chrono;

constexpr milliseconds CAPTURE_PROGRESS_SLICE{100};
constexpr milliseconds RECONNECT_POLL{50};

std::uint64_t submit(Camera::State &s, const Settings &settings, ExposureCallback onEvent,
                     std::shared_ptr<ExposureOutcome> outcome) {
    std::uint64_t id = 0;
    {
        const std::lock_guard lock(s.jobMutex);
        // A camera that left and did not come back is tried again by the next exposure, where the host asked for it.
        const bool reopenable = s.reconnect.enabled && !s.closedByHost;
        if ((!s.open && !reopenable) || s.stopping) throw Error(ErrorKind::NotOpen, "the camera is not open");
        const bool waiting = !s.pending.empty() && !s.cancelled(s.pending.back().id);
        if (waiting || (s.runningId != 0 && !s.cancelled(s.runningId)))
            throw Error(ErrorKind::Busy, "an exposure is already under way");
        id = ++s.lastId;
        s.pending.push_back(ExposureJob{id, settings, std::move(onEvent), std::move(outcome)});
        s.status = ExposureStatus{};
        s.status.state = ExposureState::Exposing;
        s.status.exposure = id;
        s.status.exposureMs = settings.exposureMs;
        s.status.exposureLeftMs = settings.exposureMs;
    }
    s.jobChanged.notify_all();
    return id;
}

// Waits up to time, in short slices; false as soon as the exposure is cancelled.
bool sleepUnlessCancelled(const Camera::State &s, std::uint64_t id, milliseconds time) {
    const auto until = steady_clock::now() + time;
    while (steady_clock::now() < until) {
        if (s.cancelled(id)) return false;
        std::this_thread::sleep_for(std::min<steady_clock::duration>(RECONNECT_POLL, until - steady_clock::now()));
    }
    return !s.cancelled(id);
}

// Closes the camera and opens it again until it is back, the policy's wait has passed, or the exposure is
// cancelled. Says what happened in outcome, for the failed exposure's message.
bool reconnectCamera(Camera &camera, Camera::State &s, std::uint64_t id, const ReconnectPolicy &policy,
                     const Error &failure, std::string &outcome) {
    const auto report = [&](ReconnectStep step, unsigned attempt, const std::string &message) {
        if (policy.report) policy.report(ReconnectEvent{step, attempt, message});
    };
    report(ReconnectStep::Started, 0, failure.what());
    closeSession(camera.library()->entryPoints(), s);
    const auto giveUp = steady_clock::now() + policy.wait;
    std::string lastError;
    for (unsigned attempt = 1;; ++attempt) {
        if (s.cancelled(id)) break;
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
        if (!sleepUnlessCancelled(s, id, policy.retryInterval)) break;
    }
    report(ReconnectStep::Stopped, 0, "reconnecting was cancelled");
    outcome = "reconnecting was cancelled";
    return false;
}

} // namespace

bool cameraMayHaveLeft(ErrorKind kind) {
    return kind == ErrorKind::FrameFailed || kind == ErrorKind::FrameTimedOut || kind == ErrorKind::NotOpen;
}

int ExposureStatus::percentExposed() const {
    if (state == ExposureState::Done || state == ExposureState::Reading) return 100;
    if (state != ExposureState::Exposing || exposureMs == 0) return 0;
    const double done = (exposureMs - std::clamp(exposureLeftMs, 0.0, double(exposureMs))) / exposureMs;
    return static_cast<int>(done * 100.0);
}

void closeSession(const EntryPoints &e, Camera::State &s) {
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
            if (s.pending.empty()) return;
            job = std::move(s.pending.front());
            s.pending.pop_front();
            s.runningId = job.id;
            mine = s.status.exposure == job.id ? s.status : ExposureStatus{};
        }
        if (job.onEvent) job.onEvent(ExposureEvent{mine, nullptr});

        const auto progress = [&](ExposureState state, double left) {
            mine.state = state;
            mine.exposureLeftMs = left;
            {
                const std::lock_guard lock(s.jobMutex);
                if (s.status.exposure == job.id) s.status = mine;
            }
            s.jobChanged.notify_all();
            if (job.onEvent) job.onEvent(ExposureEvent{mine, nullptr});
        };
        std::shared_ptr<Frame> frame;
        std::optional<Error> failure;
        // The camera left and did not come back in time: this exposure opens it again first.
        if (!s.open && !s.closedByHost && !s.cancelled(job.id)) {
            try {
                camera.reopen();
            } catch (const Error &e) {
                failure = Error(ErrorKind::NotOpen, std::string("the camera is not open: ") + e.what());
            }
        }
        if (!failure) {
            const std::lock_guard capture(s.captureMutex);
            try {
                frame = takeFrame(camera.library(), s, job, progress);
            } catch (const Error &e) {
                failure = e;
            } catch (const std::exception &e) {
                failure = Error(ErrorKind::FrameFailed, e.what());
            }
        }
        if (failure && cameraMayHaveLeft(failure->kind()) && !s.cancelled(job.id)) {
            ReconnectPolicy policy;
            {
                const std::lock_guard lock(s.jobMutex);
                policy = s.reconnect;
            }
            if (policy.enabled) {
                progress(ExposureState::Reading, 0);
                std::string outcome;
                mine.reconnected = reconnectCamera(camera, s, job.id, policy, *failure, outcome);
                failure = Error(failure->kind(), std::string(failure->what()) + "; " + outcome);
            }
        }

        mine.state = frame ? ExposureState::Done : ExposureState::Failed;
        mine.exposureLeftMs = 0;
        if (failure) mine.failure.emplace(*failure);
        {
            const std::lock_guard lock(s.jobMutex);
            if (s.status.exposure == job.id) s.status = mine;
            s.runningId = 0;
            if (job.outcome) {
                job.outcome->finished = true;
                job.outcome->frame = frame;
                job.outcome->failure = mine.failure;
            }
        }
        s.jobChanged.notify_all();
        if (job.onEvent) job.onEvent(ExposureEvent{mine, frame});
    }
}

void Camera::setReconnectPolicy(ReconnectPolicy policy) {
    const std::lock_guard lock(state_->jobMutex);
    state_->reconnect = std::move(policy);
}

std::uint64_t Camera::startExposure(const Settings &settings, ExposureCallback onEvent) {
    if (const auto problem = problemWith(settings)) throw Error(ErrorKind::InvalidSetting, *problem);
    const std::uint64_t id = submit(*state_, settings, std::move(onEvent), nullptr);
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
    state_->jobChanged.wait(lock, [&] { return state_->pending.empty() && state_->runningId == 0; });
}

bool Camera::isExposing() const {
    const std::lock_guard lock(state_->jobMutex);
    return !state_->pending.empty() || state_->runningId != 0;
}

void Camera::cancel() {
    State &s = *state_;
    {
        const std::lock_guard lock(s.jobMutex);
        if (s.pending.empty() && s.runningId == 0) return;
        s.cancelledUpTo = s.lastId;
    }
    s.semaphore.release(); // wakes a worker waiting for the frame at once
    s.jobChanged.notify_all();
}

Frame Camera::capture(const ProgressCallback &progress) {
    State &s = *state_;
    const std::lock_guard serve(s.serveMutex);
    auto outcome = std::make_shared<ExposureOutcome>();
    const std::uint64_t id = submit(s, settings(), {}, outcome);
    std::unique_lock lock(s.jobMutex);
    while (!outcome->finished) {
        s.jobChanged.wait_for(lock, CAPTURE_PROGRESS_SLICE);
        if (outcome->finished || !progress || s.status.exposure != id) continue;
        const CaptureProgress now{s.status.exposureLeftMs};
        lock.unlock();
        progress(now);
        lock.lock();
    }
    if (outcome->failure) throw outcome->failure->error();
    return std::move(*outcome->frame);
}

} // namespace korvelux::client
