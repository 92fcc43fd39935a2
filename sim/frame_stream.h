// frame_stream.h: the camera's bulk side: pending reads, frames in flight, the abort byte.
#pragma once

#include "sim/camera_model.h"
#include "sim/faults.h"
#include "sim/frame_content.h"
#include "sim/frame_drawer.h"
#include "sim/transfer.h"
#include "wire/wire_format.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace korvelux::sim {

// The camera streams at one byte per pixel clock.
inline constexpr double STREAM_BYTES_PER_MS = wire::PIXEL_CLOCKS_PER_MS;
// A camera unplugged at the start of a frame by the replug_at_frame fault is
// back, bare, this much camera time later.
inline constexpr double REPLUG_AT_FRAME_DELAY_MS = 3000.0;

// The bulk IN pipe and the frames behind it, as a function of camera time.
// Every call first brings the state up to the present camera time, so the
// stream works at any time scale and on whichever thread asks; only the
// drawing of a frame's pixels runs in the background, on the drawer's threads,
// from the moment the frame's exposure has ended (its path is known then), so
// that the bytes are ready when their time comes. Thread-safe: every member
// function takes the stream lock, and under it asks the camera's controller
// (its own lock) about the bus, the last block, the faults and the field.
//
// A frame starts when a read is pending and no frame is in flight. It exposes
// for the time the camera decoded from the last block, then streams its bytes
// into the pending reads in order; a read ends when full, and the read that
// takes the frame's last byte ends there (the short packet). The stream waits
// while no read is pending. A pending read ends TimedOut once the pipe
// time-out (if not 0) has passed since it was started.
class FrameStream {
  public:
    explicit FrameStream(CameraModel &camera);

    bool createSlots(unsigned count);
    // Queues a read of length bytes into target; false when the device is gone.
    bool startRead(unsigned slot, std::uint8_t *target, std::uint32_t length);
    // Waits up to timeoutMs of camera time for the slot's read to end.
    bool wait(unsigned slot, std::uint32_t timeoutMs);
    BulkReadResult result(unsigned slot);
    // Ends every pending read as cancelled. A frame in flight stays in flight.
    void abortReads();
    // The bulk OUT pipe received data (the abort byte drops the frame in flight
    // and ends the pending reads short).
    void commandByte(std::uint8_t byte);
    void setPipeTimeout(std::uint32_t milliseconds);
    // The device left the bus: pending reads end, new ones fail to start
    // until a device is on the bus again.
    void deviceGone();
    // A new camera: no frame in flight, frame counter back to 0.
    void reset();

    // What the camera saw of the host, since reset.
    std::uint64_t readsStarted() const;
    std::uint64_t framesStarted() const;
    // CPU seconds spent making the frames' bytes and putting them in the
    // reads' targets, on the drawer's threads and on whichever thread brought
    // the stream up to date, since the process started (0 where the system
    // keeps no CPU time per thread). It is the camera's and the bus's work,
    // which a benchmark of the host takes out.
    double renderCpuSeconds() const;
    // Reads started and not yet ended.
    unsigned readsPending() const;

  private:
    struct PendingRead {
        unsigned slot = 0;
        std::uint8_t *target = nullptr;
        std::uint32_t length = 0;
        std::uint32_t received = 0;
        double startedMs = 0;
    };
    struct SlotState {
        bool ended = true;
        BulkReadResult result{BulkReadStatus::Completed, 0};
    };
    struct Frame {
        // Written until the path is taken; from then on read by the drawer too, until the frame is dropped.
        FrameContent content;
        std::uint64_t totalBytes = 0;
        std::uint64_t sentBytes = 0;
        double resumeMs = 0; // camera time at which the next byte can go out
        double exposedFromMs = 0;
        // Kept rather than summed where it is needed: a sum held at a wider precision than a double (x87) could
        // compare past the same sum stored, and an event time once reached would never count as reached.
        double exposedToMs = 0;
        bool pathKnown = false;          // content.field taken, once the exposure has ended
        std::uint64_t drawnBytes = 0;    // the bytes [0, drawnBytes) come from the drawer
        std::uint64_t preparedLines = 0; // lines made ready for the bytes rendered here, past the drawn ones
    };

    using Lock = std::unique_lock<std::mutex>;
    void advance(double nowMs);
    void startFrameIfIdle();
    double nextEventMs() const;
    // When a thread that waits for the read of slot is to look again.
    double wakeMs(unsigned slot) const;
    void streamUntil(double untilMs);
    void takePath(Frame &f);
    void renderHere(Frame &f, std::uint64_t offset, std::uint8_t *out, std::uint64_t count);
    void dropFrame();
    bool settleEvents();
    std::uint64_t bytesUntilEvent() const;
    double streamRate() const;
    bool timeoutsApply() const;
    void endRead(const PendingRead &read, BulkReadStatus status);
    void endAllPending(BulkReadStatus status);
    void goneLocked();

    CameraModel &camera_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // The controller's faults as they stood when the stream last caught up.
    FaultSet faults_;
    std::vector<SlotState> slots_;
    std::deque<PendingRead> pending_;
    std::optional<Frame> frame_;
    double lastMs_ = 0;
    std::uint32_t pipeTimeoutMs_ = 0;
    bool gone_ = false;
    std::uint32_t goneGeneration_ = 0; // the camera's bus generation when it left
    std::uint64_t framesStarted_ = 0;
    std::uint64_t readsStarted_ = 0;
    std::uint64_t renderCpuNs_ = 0;
    FrameDrawer drawer_;
};

} // namespace korvelux::sim
