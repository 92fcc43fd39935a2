// frame_stream.cpp: the capturing thread of a frame stream and the consumer's side of its hand-over.
#include "frame_stream.h"

#include "capture_wait.h"
#include "korvelux/client/error.h"

#include <utility>

namespace korvelux::python {

FrameStream::FrameStream(std::shared_ptr<client::Camera> camera, std::optional<std::uint64_t> count,
                         std::optional<std::chrono::milliseconds> timeout)
    : camera_(std::move(camera)), count_(count), timeout_(timeout) {
    // Started in the body, once every member is initialised, because run() uses them at once.
    thread_ = std::thread([this] { run(); });
}

FrameStream::~FrameStream() { stop(); }

void FrameStream::run() {
    std::uint64_t taken = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // With two frames waiting this blocks until next() takes one or the stream ends. The
            // count is tested after it, so a count of 0 finishes without a capture.
            changed_.wait(lock, [&] { return ending() || waiting_.size() < WAITING_FRAMES; });
            if (ending() || (count_ && taken == *count_)) break;
        }
        try {
            // Captured without mutex_ held, so next(), cancel() and stop() are not blocked for the
            // length of an exposure.
            auto frame =
                std::make_shared<const client::Frame>(captureWithin(*camera_, timeout_, [this] { return ending(); }));
            const std::lock_guard lock(mutex_);
            waiting_.push_back(std::move(frame));
            ++taken;
            changed_.notify_all();
        } catch (...) {
            const std::lock_guard lock(mutex_);
            // Also stores the Cancelled error that stop() or cancel() provokes; next() tests those
            // flags first, so that one is not rethrown.
            failure_ = std::current_exception();
            break;
        }
    }
    const std::lock_guard lock(mutex_);
    finished_ = true;
    changed_.notify_all();
}

FrameStream::Next FrameStream::next(std::chrono::milliseconds wait, std::shared_ptr<const client::Frame> &frame) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, wait, [&] { return ending() || finished_ || !waiting_.empty(); });
    // Tested before the queue: frames still waiting are not handed out after a cancel.
    if (cancelled_) {
        if (cancelReported_) return Next::End;
        cancelReported_ = true;
        throw client::Error(client::ErrorKind::Cancelled, "the frames were cancelled");
    }
    if (stopping_) return Next::End;
    if (!waiting_.empty()) {
        frame = std::move(waiting_.front());
        waiting_.pop_front();
        changed_.notify_all(); // room for the next capture
        return Next::Frame;
    }
    // Reached only with an empty queue, so frames taken before the failure are delivered first.
    // The exchange clears it, so it is thrown once.
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    return finished_ ? Next::End : Next::Pending;
}

void FrameStream::cancel() {
    {
        // The flag is set before the camera is cancelled, so the thread does not begin another
        // frame afterwards.
        const std::lock_guard lock(mutex_);
        cancelled_ = true;
        changed_.notify_all();
    }
    camera_->cancel();
}

void FrameStream::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }
    camera_->cancel();
    // Taken after mutex_ is released, since run() needs that one to finish. A second caller waits
    // here, then finds nothing to join.
    const std::lock_guard join(joinMutex_);
    if (thread_.joinable()) thread_.join();
}

} // namespace korvelux::python
