// exposure_control.h: starting an exposure, and stopping it on a cancel or before the device is released.
#pragma once

#include <cstdint>

namespace korvelux {

// Takes one frame on the calling thread and returns when it is done; nothing
// happens while another exposure runs. The frame is stripped into destination,
// or left in rawBuffer when destination is null.
void exposeOnThisThread(std::uint8_t *destination);

// The same on the exposure thread, which is started by the first such call and
// sleeps between exposures until the camera closes; returns at once. The frame
// semaphore is released when the frame is there.
void exposeOnOwnThread(std::uint8_t *destination);

// True from the start of an exposure until its worker has let go.
bool exposureRunning();

// The semaphore released once after each frame (null: none).
void setFrameSemaphore(void *semaphore);

// Sends the abort byte; an exposure in progress ends without a frame (its
// semaphore is not released) instead of reading the frame again. Returns at
// once: the worker lets go of the device shortly after.
void cancelExposure();

// Called by closeUSB before the device is released: aborts a frame in
// progress, ends the exposure thread, and returns once neither touches the
// device any more.
void endExposureForClose();

} // namespace korvelux
