// exposure_control.h: what the connection asks of a running exposure.
#pragma once

namespace korvelux {

// Called by closeUSB before the device is released: aborts a frame in
// progress and returns once no exposure touches the device any more.
void endExposureForClose();

} // namespace korvelux
