// unplug.h: the camera leaving the bus, as a fault makes it.
#pragma once

namespace korvelux::sim {

// The device leaves the bus at once: pending reads end NoDevice, new reads and
// control transfers fail, until the next ksim_reset.
void unplugCamera();
// The device leaves the bus at once, as unplugCamera, and is plugged in again
// afterMs of camera time later: a bare controller, its firmware lost with the
// power, on a new address.
void replugCamera(double afterMs);

} // namespace korvelux::sim
