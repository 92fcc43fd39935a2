// frame_stream.h: the camera's bulk side: pending reads, frames in flight, the abort byte.
#pragma once

#include "usb/usb_host.h"

#include <cstdint>

namespace korvelux::sim {

class FrameStream {
public:
    bool createSlots(unsigned count);
    // Queues a read of length bytes into target; false when the device is gone.
    bool startRead(unsigned slot, std::uint8_t *target, std::uint32_t length);
    // Waits up to timeoutMs of camera time for the slot's read to end.
    bool wait(unsigned slot, std::uint32_t timeoutMs);
    ReadResult result(unsigned slot);
    // Ends every pending read as cancelled.
    void abortReads();
    // The bulk OUT pipe received data (the abort byte drops the frame in flight).
    void commandByte(std::uint8_t byte);
    void setPipeTimeout(std::uint32_t milliseconds);
    // The device left the bus: pending reads end, new ones fail to start.
    void deviceGone();
    // A new camera: no frame in flight, frame counter back to 0.
    void reset();
};

FrameStream &frameStream();

} // namespace korvelux::sim
