// frame_stream.cpp: frames exposed and streamed into pending bulk reads, in camera time.
#include "sim/frame_stream.h"

#include "sim/sim_clock.h"
#include "sim/thread_cpu_time.h"
#include "wire/request_codes.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace korvelux::sim {

namespace {
constexpr double NEVER = std::numeric_limits<double>::infinity();
// A waiter re-reads the clock at least this often, so that a change of time
// scale during a wait takes effect.
constexpr auto LONGEST_REAL_WAIT = std::chrono::milliseconds(20);
// The bytes of an awaited read that are left to put in place when it ends: the rest are put there ahead of its end.
constexpr std::uint64_t LAST_SLICE_BYTES = 16 * 1024;
// Bounds the events handled in one step, should a fault make them endless.
constexpr int MAX_EVENTS_PER_STEP = 100000;

// Threads of the drawer: enough to keep ahead of the stream on a loaded machine, few enough to leave the host its
// cores (a reader that catches up draws too).
unsigned drawThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores / 4, 1u, 3u);
}
} // namespace

FrameStream::FrameStream(CameraModel &camera) : camera_(camera), drawer_(drawThreads()) {}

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
        dropFrame();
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
        const double wakeAtMs = std::min(deadline, wakeMs(slot));
        auto wakeAt = SimClock::RealClock::now() + LONGEST_REAL_WAIT;
        if (wakeAtMs - now < 1e9) wakeAt = std::min(wakeAt, simClock().realTimeAt(wakeAtMs));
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
    dropFrame();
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
    dropFrame();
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
    return static_cast<double>(renderCpuNs_) / 1e9 + drawer_.cpuSeconds();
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
        // The exposure has ended: its pixels can be drawn while the stream catches up to them.
        const bool exposed = frame_ && !frame_->pathKnown && lastMs_ >= frame_->exposedToMs;
        if (exposed) takePath(*frame_);
        // Nothing changed: the present is reached (or an event time was met
        // with nothing left to do there).
        if (!settleEvents() && !exposed) break;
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
    FrameContent &c = f.content;
    c.readout = *readout;
    c.frameIndex = framesStarted_++;
    c.testPattern = faults_.on(Fault::TestPattern);
    c.redStar = faults_.on(Fault::RedStar);
    // The test pattern and the red star are exactness checks: the rig never touches them.
    c.rigOn = !c.testPattern && !c.redStar && camera_.rig().on != 0;
    if (!c.testPattern && !c.redStar && !c.rigOn) c.stars = starMapFor(camera_.defocus());
    f.exposedFromMs = lastMs_;
    f.totalBytes = readout->frameBytes;
    const std::uint64_t shortBy = faults_.bytes(Fault::ShortFrame);
    f.totalBytes = f.totalBytes > shortBy ? f.totalBytes - shortBy : 0;
    f.totalBytes += faults_.bytes(Fault::LongFrame);
    f.exposedToMs = lastMs_ + readout->exposureMs;
    f.resumeMs = f.exposedToMs;
    frame_ = std::move(f);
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
    if (frame_ && !frame_->pathKnown) next = std::min(next, frame_->exposedToMs);
    if (frame_ && !pending_.empty() && !faults_.on(Fault::StallReads))
        next = std::min(next, frame_->resumeMs + static_cast<double>(bytesUntilEvent()) / streamRate());
    return next;
}

double FrameStream::wakeMs(unsigned slot) const {
    const double next = nextEventMs();
    if (!frame_ || pending_.empty() || pending_.front().slot != slot || faults_.on(Fault::StallReads)) return next;
    // Woken a slice before its read ends as well as at its end, a waiter has put most of the read's bytes in place
    // by then, as a bus's packets are, and finds little left to do when the read ends.
    const std::uint64_t toEvent = bytesUntilEvent();
    if (toEvent <= 2 * LAST_SLICE_BYTES) return next;
    return std::min(next, frame_->resumeMs + static_cast<double>(toEvent - LAST_SLICE_BYTES) / streamRate());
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
    if (!f.pathKnown) takePath(f);
    PendingRead &head = pending_.front();
    std::uint8_t *out = head.target + head.received;
    const std::uint64_t renderStart = threadCpuNs();
    const std::uint64_t drawn = f.sentBytes < f.drawnBytes ? std::min(n, f.drawnBytes - f.sentBytes) : 0;
    if (drawn > 0) drawer_.copy(f.sentBytes, out, drawn);
    if (n > drawn) renderHere(f, f.sentBytes + drawn, out + drawn, n - drawn);
    renderCpuNs_ += threadCpuNs() - renderStart;
    head.received += static_cast<std::uint32_t>(n);
    f.sentBytes += n;
    f.resumeMs = std::min(untilMs, f.resumeMs + static_cast<double>(n) / rate);
}

// Once the exposure has ended every pulse that moved the field during it has reached the camera: the frame's
// content is complete, and every scene but the numbered pattern (a byte sum, cheaper made than copied) goes to the
// drawer, as far as the lines the block asked for (a long frame's extra bytes are made here, when read).
void FrameStream::takePath(Frame &f) {
    FrameContent &c = f.content;
    const double endMs = f.exposedToMs;
    c.field = camera_.fieldPath(f.exposedFromMs, endMs);
    c.transmission = camera_.transmission(f.exposedFromMs, endMs);
    const std::uint64_t lineLength = c.readout.lineLength;
    if (c.rigOn) {
        const std::uint64_t lines = lineLength == 0 ? 0 : (f.totalBytes + lineLength - 1) / lineLength;
        const std::uint64_t drawStart = threadCpuNs();
        c.rig = std::make_shared<const RigFrame>(camera_.rigExposure(f.exposedFromMs, endMs), c.readout, lines);
        renderCpuNs_ += threadCpuNs() - drawStart;
    }
    f.pathKnown = true;
    if (c.testPattern || lineLength == 0 || f.totalBytes == 0) return;
    const std::uint64_t blockLines = (c.readout.frameBytes + lineLength - 1) / lineLength;
    // Whole bands of two lines, so that the lines past them start a band of their own.
    const std::uint64_t drawnLines = (blockLines + 1) / 2 * 2;
    f.drawnBytes = std::min(f.totalBytes, drawnLines * lineLength);
    f.preparedLines = drawnLines;
    drawer_.start(f.content, f.drawnBytes);
}

void FrameStream::renderHere(Frame &f, std::uint64_t offset, std::uint8_t *out, std::uint64_t count) {
    const std::uint64_t lineLength = f.content.readout.lineLength;
    if (lineLength > 0) {
        const std::uint64_t lines = (offset + count + lineLength - 1) / lineLength;
        for (; f.preparedLines < lines; f.preparedLines += 2)
            prepareStreamLines(f.content, f.preparedLines, f.preparedLines + 2);
    }
    renderStreamBytes(f.content, offset, out, count);
}

void FrameStream::dropFrame() {
    // The drawer first: it reads the frame's content until it lets the frame go.
    drawer_.drop();
    frame_.reset();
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
            dropFrame();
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
    dropFrame();
    endAllPending(BulkReadStatus::NoDevice);
}

} // namespace korvelux::sim
