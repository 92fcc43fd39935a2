// frame_stream.cpp: frames exposed and streamed into pending bulk reads, in camera time.
#include "sim/frame_stream.h"

#include "sim/sim_clock.h"
#include "wire/request_codes.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>

namespace korvelux::sim {

namespace {
constexpr double NEVER = std::numeric_limits<double>::infinity();
// A waiter re-reads the clock at least this often, so that a change of time
// scale during a wait takes effect.
constexpr auto LONGEST_REAL_WAIT = std::chrono::milliseconds(20);
// Bounds the events handled in one step, should a fault make them endless.
constexpr int MAX_EVENTS_PER_STEP = 100000;

// CPU time of the calling thread, where the system keeps it per thread.
std::uint64_t threadCpuNs() {
#ifdef CLOCK_THREAD_CPUTIME_ID
    timespec t{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) == 0)
        return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
#endif
    return 0;
}
} // namespace

bool FrameStream::createSlots(unsigned count) {
    std::lock_guard lock(mutex_);
    if (slots_.size() < count) slots_.resize(count);
    return true;
}

bool FrameStream::startRead(unsigned slot, std::uint8_t *target, std::uint32_t length) {
    std::lock_guard lock(mutex_);
    const double now = simClock().nowMs();
    advance(now);
    // A device plugged in again is a new one, with nothing in flight.
    if (gone_ && camera_.present() && camera_.generation() != goneGeneration_) {
        gone_ = false;
        frame_.reset();
    }
    if (gone_ || slot >= slots_.size() || !slots_[slot].ended) return false;
    ++readsStarted_;
    if (faults_.on(Fault::FailReads)) {
        // A halted endpoint answers every read with a stall at once.
        slots_[slot] = SlotState{true, {BulkReadStatus::Failed, 0}};
        changed_.notify_all();
        return true;
    }
    slots_[slot] = SlotState{false, {BulkReadStatus::Pending, 0}};
    // A stream that waited for the host picks up when a read comes.
    if (pending_.empty() && frame_) frame_->resumeMs = std::max(frame_->resumeMs, now);
    pending_.push_back({slot, target, length, 0, now});
    advance(now);
    changed_.notify_all();
    return true;
}

bool FrameStream::wait(unsigned slot, std::uint32_t timeoutMs) {
    Lock lock(mutex_);
    if (slot >= slots_.size()) return true;
    const double deadline = simClock().nowMs() + timeoutMs;
    for (;;) {
        const double now = simClock().nowMs();
        advance(now);
        if (slots_[slot].ended) return true;
        if (now >= deadline) return false;
        const double wakeMs = std::min(deadline, nextEventMs());
        auto wakeAt = SimClock::RealClock::now() + LONGEST_REAL_WAIT;
        if (wakeMs - now < 1e9) wakeAt = std::min(wakeAt, simClock().realTimeAt(wakeMs));
        changed_.wait_until(lock, wakeAt);
    }
}

BulkReadResult FrameStream::result(unsigned slot) {
    std::lock_guard lock(mutex_);
    advance(simClock().nowMs());
    if (slot >= slots_.size()) return {BulkReadStatus::NoDevice, 0};
    return slots_[slot].ended ? slots_[slot].result : BulkReadResult{BulkReadStatus::Pending, 0};
}

void FrameStream::abortReads() {
    std::lock_guard lock(mutex_);
    advance(simClock().nowMs());
    endAllPending(BulkReadStatus::Cancelled);
}

void FrameStream::commandByte(std::uint8_t byte) {
    std::lock_guard lock(mutex_);
    advance(simClock().nowMs());
    if (byte != ABORT_BYTE) return;
    frame_.reset();
    endAllPending(BulkReadStatus::Completed);
}

void FrameStream::setPipeTimeout(std::uint32_t milliseconds) {
    std::lock_guard lock(mutex_);
    advance(simClock().nowMs());
    pipeTimeoutMs_ = milliseconds;
    changed_.notify_all();
}

void FrameStream::deviceGone() {
    std::lock_guard lock(mutex_);
    advance(simClock().nowMs());
    goneLocked();
}

void FrameStream::reset() {
    std::lock_guard lock(mutex_);
    endAllPending(BulkReadStatus::NoDevice);
    frame_.reset();
    gone_ = false;
    pipeTimeoutMs_ = 0;
    framesStarted_ = 0;
    readsStarted_ = 0;
    lastMs_ = simClock().nowMs();
    // The field goes back to where it started, so that runs repeat.
    camera_.resetField();
    changed_.notify_all();
}

std::uint64_t FrameStream::readsStarted() const {
    std::lock_guard lock(mutex_);
    return readsStarted_;
}

unsigned FrameStream::readsPending() const {
    std::lock_guard lock(mutex_);
    return static_cast<unsigned>(pending_.size());
}

double FrameStream::renderCpuSeconds() const {
    std::lock_guard lock(mutex_);
    return static_cast<double>(renderCpuNs_) / 1e9;
}

std::uint64_t FrameStream::framesStarted() const {
    std::lock_guard lock(mutex_);
    return framesStarted_;
}

// Brings the stream from lastMs_ up to nowMs, one event at a time: a frame
// starting, a read filling, a frame's last byte, a pipe time-out, the device
// leaving after a set number of bytes.
void FrameStream::advance(double nowMs) {
    faults_ = camera_.faults();
    for (int events = 0; events < MAX_EVENTS_PER_STEP && !gone_; ++events) {
        startFrameIfIdle();
        if (gone_) break;
        const double eventMs = nextEventMs();
        const double untilMs = std::max(lastMs_, std::min(eventMs, nowMs));
        streamUntil(untilMs);
        lastMs_ = untilMs;
        // Nothing changed: the present is reached (or an event time was met
        // with nothing left to do there).
        if (!settleEvents()) break;
    }
}

bool FrameStream::timeoutsApply() const { return pipeTimeoutMs_ > 0 && !faults_.on(Fault::StallReads); }

double FrameStream::streamRate() const {
    const long slowdown = faults_.value(Fault::SlowStream);
    return slowdown > 1 ? STREAM_BYTES_PER_MS / static_cast<double>(slowdown) : STREAM_BYTES_PER_MS;
}

void FrameStream::startFrameIfIdle() {
    if (frame_ || pending_.empty() || faults_.on(Fault::StallReads)) return;
    const std::optional<SensorReadout> readout = camera_.readout();
    if (!readout) return; // a camera never programmed streams nothing
    if (faults_.value(Fault::ReplugAtFrame) == static_cast<long>(framesStarted_ + 1)) {
        // The frame is lost with the camera, which is plugged in again later.
        ++framesStarted_;
        camera_.leaveBusFor(REPLUG_AT_FRAME_DELAY_MS);
        goneLocked();
        return;
    }
    Frame f;
    f.content.readout = *readout;
    f.content.frameIndex = framesStarted_++;
    f.content.testPattern = faults_.on(Fault::TestPattern);
    f.content.redStar = faults_.on(Fault::RedStar);
    // The test pattern and the red star are exactness checks: the rig never touches them.
    f.content.rigOn = !f.content.testPattern && !f.content.redStar && camera_.rig().on != 0;
    if (!f.content.testPattern && !f.content.redStar && !f.content.rigOn)
        f.content.stars = starMapFor(camera_.defocus());
    f.exposedFromMs = lastMs_;
    f.totalBytes = readout->frameBytes;
    const std::uint64_t shortBy = faults_.bytes(Fault::ShortFrame);
    f.totalBytes = f.totalBytes > shortBy ? f.totalBytes - shortBy : 0;
    f.totalBytes += faults_.bytes(Fault::LongFrame);
    f.resumeMs = lastMs_ + readout->exposureMs;
    frame_ = f;
}

std::uint64_t FrameStream::bytesUntilEvent() const {
    const PendingRead &head = pending_.front();
    std::uint64_t limit = std::min<std::uint64_t>(head.length - head.received, frame_->totalBytes - frame_->sentBytes);
    const std::uint64_t unplugAt = faults_.bytes(Fault::UnplugAfterBytes);
    if (unplugAt > frame_->sentBytes) limit = std::min(limit, unplugAt - frame_->sentBytes);
    return limit;
}

double FrameStream::nextEventMs() const {
    double next = NEVER;
    if (timeoutsApply())
        for (const PendingRead &read : pending_)
            next = std::min(next, read.startedMs + pipeTimeoutMs_);
    if (frame_ && !pending_.empty() && !faults_.on(Fault::StallReads))
        next = std::min(next, frame_->resumeMs + static_cast<double>(bytesUntilEvent()) / streamRate());
    return next;
}

void FrameStream::streamUntil(double untilMs) {
    if (!frame_ || pending_.empty() || faults_.on(Fault::StallReads)) return;
    Frame &f = *frame_;
    if (untilMs <= f.resumeMs) return;
    const double rate = streamRate();
    const std::uint64_t limit = bytesUntilEvent();
    // At the event time itself, exactly the bytes up to the event; computed as
    // nextEventMs computes it, so that rounding cannot leave a byte behind.
    std::uint64_t n = limit;
    if (untilMs < f.resumeMs + static_cast<double>(limit) / rate)
        n = std::min(limit, static_cast<std::uint64_t>(std::floor((untilMs - f.resumeMs) * rate)));
    if (!f.pathKnown) {
        // The first byte goes out after the exposure has ended: every pulse that moved the field during it has
        // reached the camera.
        const double endMs = f.exposedFromMs + f.content.readout.exposureMs;
        f.content.field = camera_.fieldPath(f.exposedFromMs, endMs);
        f.content.transmission = camera_.transmission(f.exposedFromMs, endMs);
        if (f.content.rigOn) {
            const std::uint64_t lines =
                f.content.readout.lineLength == 0
                    ? 0
                    : (f.totalBytes + f.content.readout.lineLength - 1) / f.content.readout.lineLength;
            const std::uint64_t drawStart = threadCpuNs();
            f.content.rig =
                std::make_shared<const RigFrame>(camera_.rigExposure(f.exposedFromMs, endMs), f.content.readout, lines);
            renderCpuNs_ += threadCpuNs() - drawStart;
        }
        f.pathKnown = true;
    }
    PendingRead &head = pending_.front();
    const std::uint64_t renderStart = threadCpuNs();
    renderStreamBytes(f.content, f.sentBytes, head.target + head.received, n);
    renderCpuNs_ += threadCpuNs() - renderStart;
    head.received += static_cast<std::uint32_t>(n);
    f.sentBytes += n;
    f.resumeMs = std::min(untilMs, f.resumeMs + static_cast<double>(n) / rate);
}

bool FrameStream::settleEvents() {
    bool changed = false;
    if (frame_) {
        Frame &f = *frame_;
        const std::uint64_t unplugAt = faults_.bytes(Fault::UnplugAfterBytes);
        if (unplugAt > 0 && f.sentBytes >= unplugAt) {
            camera_.leaveBus();
            goneLocked();
            return true;
        }
        const bool ended = f.sentBytes >= f.totalBytes && lastMs_ >= f.resumeMs;
        if (!pending_.empty()) {
            const PendingRead &head = pending_.front();
            // The read that took the frame's last byte ends on the short packet.
            if (head.received == head.length || ended) {
                endRead(head, BulkReadStatus::Completed);
                pending_.pop_front();
                changed = true;
            }
        }
        if (ended) {
            frame_.reset();
            changed = true;
        }
    }
    if (timeoutsApply()) {
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->startedMs + pipeTimeoutMs_ <= lastMs_) {
                endRead(*it, BulkReadStatus::TimedOut);
                it = pending_.erase(it);
                changed = true;
            } else {
                ++it;
            }
        }
    }
    return changed;
}

void FrameStream::endRead(const PendingRead &read, BulkReadStatus status) {
    slots_[read.slot] = SlotState{true, {status, read.received}};
    changed_.notify_all();
}

void FrameStream::endAllPending(BulkReadStatus status) {
    for (const PendingRead &read : pending_)
        endRead(read, status);
    pending_.clear();
}

void FrameStream::goneLocked() {
    gone_ = true;
    goneGeneration_ = camera_.generation();
    frame_.reset();
    endAllPending(BulkReadStatus::NoDevice);
}

} // namespace korvelux::sim
