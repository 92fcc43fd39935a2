// session_capture.cpp: the queue of exposures that callers and streams take turns in, capture() waiting for its own
// frame within its own time-out, and cancel of one exposure or of all.
#include "camera_state.h"
#include "korvelux/client/error.h"
#include "stream_core.h"

#include <algorithm>
#include <cstdio>

namespace korvelux::client {

namespace {

using namespace std::chrono;

constexpr milliseconds CAPTURE_PROGRESS_SLICE{100};

std::string secondsText(milliseconds ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(ms.count()) / 1000.0);
    return text;
}

// Takes a capture that has not begun out of the queue, with jobMutex held; false when the worker has it already.
// The queue's waiters are told: a waitIdle() may have been waiting for just this one.
bool withdraw(Camera::State &s, std::uint64_t id) {
    const auto it =
        std::find_if(s.pending.begin(), s.pending.end(), [&](const ExposureJob &j) { return j.id() == id; });
    if (it == s.pending.end()) return false;
    s.pending.erase(it);
    s.jobChanged.notify_all();
    return true;
}

// Every exposure queued or running, streams' included, fails with Error(Cancelled); the streams stop with error.
void cancelEverything(Camera::State &s, const Error &why) {
    endStreams(s, why);
    {
        const std::lock_guard lock(s.jobMutex);
        for (ExposureJob &job : s.pending)
            s.cancelTicket(*job.ticket);
        if (s.running) s.cancelTicket(*s.running);
    }
    s.jobChanged.notify_all();
}

} // namespace

std::uint64_t Camera::State::queue(const Settings &jobSettings, ExposureCallback onEvent,
                                   std::shared_ptr<ExposureOutcome> outcome,
                                   std::shared_ptr<FrameStream::Core> stream) {
    const std::uint64_t id = ++lastId;
    pending.push_back(ExposureJob{std::make_shared<ExposureTicket>(id), jobSettings, std::move(onEvent),
                                  std::move(outcome), std::move(stream)});
    status = ExposureStatus{};
    status.state = ExposureState::Exposing;
    status.exposure = id;
    status.exposureMs = jobSettings.exposureMs;
    status.exposureLeftMs = jobSettings.exposureMs;
    return id;
}

void Camera::State::cancelTicket(ExposureTicket &ticket) {
    if (ticket.cancelled.exchange(true)) return;
    // Released under jobMutex while this exposure is the running one: the worker drains the semaphore only after it
    // has taken the next exposure, so the wake-up can never be mistaken for another exposure's frame.
    if (running.get() == &ticket) semaphore.release();
    jobChanged.notify_all();
}

Frame Camera::capture(const ProgressCallback &progress) { return capture(CaptureOptions{progress, std::nullopt}); }

Frame Camera::capture(const CaptureOptions &options) {
    State &s = *state_;
    const auto called = steady_clock::now();
    std::optional<steady_clock::time_point> deadline;
    if (options.timeout) deadline = called + *options.timeout;
    const Settings current = settings();
    auto outcome = std::make_shared<ExposureOutcome>();
    std::unique_lock lock(s.jobMutex);
    if (!s.acceptsExposures()) throw Error(ErrorKind::NotOpen, "the camera is not open");
    const std::uint64_t id = s.queue(current, {}, outcome, nullptr);
    const std::shared_ptr<ExposureTicket> ticket = s.pending.back().ticket;
    s.jobChanged.notify_all();
    const auto queued = [&] {
        return std::any_of(s.pending.begin(), s.pending.end(), [&](const ExposureJob &j) { return j.id() == id; });
    };
    // The first report comes at once, so the caller knows its exposure's number before it may need it.
    bool reported = false;
    while (!outcome->finished) {
        auto until = steady_clock::now() + (reported ? CAPTURE_PROGRESS_SLICE : milliseconds(0));
        reported = true;
        if (deadline) until = std::min(until, *deadline);
        s.jobChanged.wait_until(lock, until,
                                [&] { return outcome->finished || (ticket->cancelled.load() && queued()); });
        if (outcome->finished) break;
        if (deadline && steady_clock::now() >= *deadline) {
            // The caller's time is up: its exposure ends, and the queue moves on without waiting for it.
            s.cancelTicket(*ticket);
            withdraw(s, id);
            throw Error(ErrorKind::FrameTimedOut,
                        "the frame did not arrive within the time-out of " + secondsText(*options.timeout) + " s");
        }
        const bool waiting = queued();
        if (ticket->cancelled.load() && waiting) {
            withdraw(s, id);
            throw Error(ErrorKind::Cancelled, "the exposure was cancelled");
        }
        if (!options.progress) continue;
        CaptureProgress now{static_cast<double>(current.exposureMs), id, waiting};
        if (!waiting && s.status.exposure == id) now.exposureLeftMs = s.status.exposureLeftMs;
        lock.unlock();
        options.progress(now);
        lock.lock();
    }
    if (outcome->failure) throw outcome->failure->error();
    return std::move(*outcome->frame);
}

void Camera::cancel() { cancelEverything(*state_, Error(ErrorKind::Cancelled, "the exposures were cancelled")); }

void Camera::cancel(std::uint64_t exposure) {
    State &s = *state_;
    const std::lock_guard lock(s.jobMutex);
    if (s.running && s.running->id == exposure) {
        s.cancelTicket(*s.running);
        return;
    }
    for (ExposureJob &job : s.pending)
        if (job.id() == exposure) s.cancelTicket(*job.ticket);
}

void closeStreamsAndExposures(Camera::State &s) {
    cancelEverything(s, Error(ErrorKind::NotOpen, "the camera was closed"));
}

} // namespace korvelux::client
