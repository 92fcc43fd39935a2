// frame_reads.cpp: queued bulk reads of one frame, bounded in attempts and in time.
#include "exposure/frame_reads.h"

#include "exposure/exposure_state.h"
#include "image/frame_buffers.h"
#include "platform/platform.h"
#include "usb/control_protocol.h"
#include "usb/device_handles.h"
#include "wire/request_codes.h"

#include <algorithm>

namespace korvelux {

namespace {

enum class AttemptEnd {
    Received,     // every read ended; the byte count is in bytes
    Damaged,      // every read ended, one of them by a transfer failure
    NotStarted,   // a read could not be started
    DeviceGone,   // a read ended because the device left
    Stopped,      // the exposure was asked to stop, or its reads were cancelled
    DeadlinePast, // the reads did not end in time
};

struct Attempt {
    AttemptEnd end = AttemptEnd::Received;
    std::uint64_t bytes = 0;
};

// Cancels the reads of slots 0 to started - 1 and waits, for a bounded time,
// until each has reported its end, so that none writes into rawBuffer later.
void stopReads(unsigned started) {
    if (started == 0) return;
    UsbHost &host = usbHost();
    host.abortPipe(deviceHandles().usbInterface.load(), BULK_IN_PIPE);
    const std::uint64_t giveUpAt = platform().monotonicMs() + CANCEL_WAIT_MS;
    for (unsigned slot = 0; slot < started; ++slot) {
        const std::uint64_t now = platform().monotonicMs();
        if (now >= giveUpAt) break;
        host.waitReadSlot(slot, static_cast<std::uint32_t>(giveUpAt - now));
    }
}

// Where the read of a slot lands: slot i takes the i-th READ_CHUNK of
// rawBuffer. Only the first MAX_FRAME_SLOTS slots are ever started.
std::uint8_t *slotTarget(unsigned slot) { return rawBuffer() + std::size_t{slot} * READ_CHUNK; }

// Queues every read of the frame, then waits for the last in short slices.
Attempt readOnce(unsigned slots, std::uint64_t deadline) {
    UsbHost &host = usbHost();
    const OsHandle usbInterface = deviceHandles().usbInterface.load();

    unsigned started = 0;
    while (started < slots &&
           host.startBulkRead(usbInterface, BULK_IN_PIPE, started, slotTarget(started), READ_CHUNK) == UsbOutcome::Done)
        ++started;
    if (started < slots) {
        stopReads(started);
        return {AttemptEnd::NotStarted, 0};
    }

    // Reads on the pipe end in the order they were started: once the last
    // one has ended, all have.
    const unsigned last = slots - 1;
    for (;;) {
        if (exposureState().abortRequested.load()) {
            stopReads(started);
            return {AttemptEnd::Stopped, 0};
        }
        const std::uint64_t now = platform().monotonicMs();
        if (now >= deadline) {
            // The last read may have ended while this thread was not running.
            if (host.waitReadSlot(last, 0) != UsbOutcome::TimedOut) break;
            stopReads(started);
            return {AttemptEnd::DeadlinePast, 0};
        }
        const auto slice = static_cast<std::uint32_t>(std::min<std::uint64_t>(READ_WAIT_SLICE_MS, deadline - now));
        // Other: nothing is in flight on the slot any more, its end already seen; the results are final, and
        // waiting again would return at once, over and over, until the deadline.
        const UsbOutcome waited = host.waitReadSlot(last, slice);
        if (waited == UsbOutcome::Done || waited == UsbOutcome::Other) break;
    }

    Attempt attempt;
    for (unsigned slot = 0; slot < slots; ++slot) {
        const ReadResult r = host.readSlotResult(slot);
        if (r.status == ReadStatus::NoDevice) attempt.end = AttemptEnd::DeviceGone;
        if (r.status == ReadStatus::Cancelled && attempt.end == AttemptEnd::Received) attempt.end = AttemptEnd::Stopped;
        if (r.status == ReadStatus::Failed && attempt.end == AttemptEnd::Received) attempt.end = AttemptEnd::Damaged;
        attempt.bytes += r.bytes;
    }
    return attempt;
}

} // namespace

unsigned slotsForFrame(std::uint32_t frameBytes) {
    return static_cast<unsigned>((std::uint64_t{frameBytes} + READ_CHUNK - 1) / READ_CHUNK);
}

bool readFrame(std::uint32_t frameBytes, std::uint32_t pipeTimeoutMs) {
    ExposureState &exposure = exposureState();
    if (frameBytes == 0) return true; // nothing to read
    const unsigned slots = slotsForFrame(frameBytes);
    if (slots > MAX_FRAME_SLOTS) return false; // would run past the end of rawBuffer

    const std::uint64_t deadline = platform().monotonicMs() + pipeTimeoutMs + READ_DEADLINE_MARGIN_MS;
    for (unsigned attempt = 0; attempt < MAX_READ_ATTEMPTS; ++attempt) {
        if (exposure.abortRequested.load()) return false;
        const Attempt a = readOnce(slots, deadline);
        if (a.end == AttemptEnd::Received && a.bytes == frameBytes) return true;
        // Reads the abort byte ended short are no damaged frame to read again
        // (and whoever asked for the stop has sent the byte).
        if (exposure.abortRequested.load()) return false;
        // The rest of a long frame, or a frame the camera still exposes or
        // streams, would be read as the start of the next one: the camera
        // drops it on the abort byte.
        writeAbortByte();
        if (a.end != AttemptEnd::Received && a.end != AttemptEnd::Damaged) return false;
        // A short or long frame, or one a transfer failure damaged (whatever
        // its byte count): read the whole frame again, while time is left. A
        // device that is really gone fails the next start instead.
        if (platform().monotonicMs() >= deadline) return false;
    }
    return false;
}

} // namespace korvelux
