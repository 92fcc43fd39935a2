// frame_stream.h: frames one after another on a thread of their own, so the next exposure runs while the caller works.
#pragma once

#include "korvelux/client/camera.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace korvelux::python {

// Takes frames on its own thread as soon as the last one is in, and hands them to one consumer in order. Holds
// no interpreter lock: every call may come from any thread.
class FrameStream {
  public:
    // Frames taken and not yet handed out at most; the next capture waits while that many are waiting, so a
    // consumer slower than the camera gets every frame, late, rather than a growing queue.
    static constexpr std::size_t WAITING_FRAMES = 2;

    // count: frames to take (none: until stopped); timeout: each frame's, as captureWithin takes it.
    FrameStream(std::shared_ptr<client::Camera> camera, std::optional<std::uint64_t> count,
                std::optional<std::chrono::milliseconds> timeout);
    ~FrameStream();
    FrameStream(const FrameStream &) = delete;
    FrameStream &operator=(const FrameStream &) = delete;

    enum class Next { Frame, Pending, End };
    // Waits up to `wait` for the next frame. Frame: it is in `frame`. Pending: none yet. End: all taken, or the
    // stream was stopped. Throws, once, the client::Error that ended the stream (then End), and
    // Error(Cancelled) once cancel() was called.
    Next next(std::chrono::milliseconds wait, std::shared_ptr<const client::Frame> &frame);

    // Ends the frame in progress and the stream: the next next() throws Error(Cancelled).
    void cancel();
    // Ends the frame in progress and the stream, and waits for its thread: next() answers End from now on.
    void stop();

  private:
    void run();
    bool ending() const { return stopping_ || cancelled_; }

    std::shared_ptr<client::Camera> camera_;
    std::optional<std::uint64_t> count_;
    std::optional<std::chrono::milliseconds> timeout_;

    std::atomic<bool> stopping_{false};
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_; // guards what follows
    std::condition_variable changed_;
    std::deque<std::shared_ptr<const client::Frame>> waiting_;
    std::exception_ptr failure_;
    bool cancelReported_ = false;
    bool finished_ = false;

    std::mutex joinMutex_; // one joiner at a time
    std::thread thread_;
};

} // namespace korvelux::python
