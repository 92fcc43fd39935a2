// exposure_control.h: stopping a running exposure, on a cancel or before the device is released.
#pragma once

namespace korvelux {

// Sends the abort byte; an exposure in progress ends without a frame (its
// semaphore is not released) instead of reading the frame again. Returns at
// once: the worker lets go of the device shortly after.
void cancelExposure();

// Called by closeUSB before the device is released: aborts a frame in
// progress and returns once no exposure touches the device any more.
void endExposureForClose();

} // namespace korvelux
