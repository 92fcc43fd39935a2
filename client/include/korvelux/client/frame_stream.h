// frame_stream.h: a continuous series of exposures on the camera session, handed to one consumer through a bounded
// queue, with a health state every front end can show.
#pragma once

#include "korvelux/client/exposure.h"
#include "korvelux/client/frame.h"
#include "korvelux/client/settings.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace korvelux::client {

// What the stream does with a frame when the consumer has not taken the ones before it.
enum class StreamOverflow {
    KeepNewest,    // the oldest waiting frame is dropped (counted in StreamHealth::framesDropped): a live view
    BlockProducer, // no exposure starts until the consumer takes one: every frame, late (a capture to disk)
};

struct StreamOptions {
    // Frames to hand over; empty: until cancelled.
    std::optional<std::uint64_t> count;
    // Frames taken and not yet handed over, at most (at least 1).
    std::size_t depth = 2;
    StreamOverflow overflow = StreamOverflow::BlockProducer;
    // No exposure starts once this long has passed since the stream began (a run for a time); empty: no limit.
    std::optional<std::chrono::milliseconds> duration = std::nullopt;
};

enum class StreamPhase {
    Running,      // between frames: waiting for its turn on the camera, or for the consumer to make room
    Exposing,     // the camera is exposing (exposureLeftMs says how long still)
    Reading,      // the frame is on its way from the camera
    Reconnecting, // the camera left: the session waits for it (reason, attempt) and the stream goes on after
    Stopped,      // no more exposures; error says why when it was not the stream's own end or its cancel()
};

struct StreamHealth {
    StreamPhase phase = StreamPhase::Running;
    double exposureLeftMs = 0; // camera time, while Exposing
    std::string reason;        // while Reconnecting: why the camera is thought gone, then the last attempt's error
    unsigned attempt = 0;      // while Reconnecting: attempts made so far
    std::optional<ExposureFailure> error; // when Stopped by a failure, a camera cancel() or close()
    std::uint64_t framesTaken = 0;        // frames that came, whether handed over or dropped
    std::uint64_t framesDropped = 0;      // by KeepNewest
    std::uint64_t reconnects = 0;         // times the camera came back during the stream
};

// Made by Camera::stream(). Exposures follow one another on the session's worker with no gap of the host's: the
// next is queued as the last frame comes in. Frames are numbered by Frame::sequence(), which grows by one per frame
// the camera delivered and is never repeated, across reconnects too.
//
// Thread-safety: every member may be called from any thread; frames go to one consumer. The stream may outlive its
// camera: once the camera is closed or destroyed, the stream is Stopped with the error NotOpen.
class FrameStream {
  public:
    struct Core; // shared with the session's worker, private to the client layer

    explicit FrameStream(std::shared_ptr<Core> core);
    // cancel(), and waits until the stream's exposure in progress has ended.
    ~FrameStream();
    FrameStream(const FrameStream &) = delete;
    FrameStream &operator=(const FrameStream &) = delete;

    enum class Next { Frame, Pending, End };
    // Waits up to `wait` for the next frame. Frame: it is in `frame`. Pending: none yet. End: the stream is stopped
    // and every frame it took was handed over (health().error says whether it failed).
    Next next(std::chrono::milliseconds wait, std::shared_ptr<const Frame> &frame);
    // The same; a frame handed over is the consumer's alone, so it may be moved from.
    Next next(std::chrono::milliseconds wait, std::shared_ptr<Frame> &frame);
    // Waits for the next frame; null at the end.
    std::shared_ptr<Frame> next();

    // The settings of every frame from the next one started: an exposure under way keeps its own. Throws
    // Error(InvalidSetting) and changes nothing for settings the camera cannot take.
    void change(const Settings &settings);
    Settings settings() const;

    StreamHealth health() const;
    // Waits up to `limit` for the health to change from `seen` (any member), then returns the health.
    StreamHealth healthAfter(const StreamHealth &seen, std::chrono::milliseconds limit) const;

    // Ends the stream's own exposures, wherever they are (another caller's exposure goes on), and returns at once.
    // Frames already taken can still be had from next(); then End.
    void cancel();
    // cancel(), then waits until the camera no longer works for the stream.
    void stop();

  private:
    std::shared_ptr<Core> core_;
};

} // namespace korvelux::client
