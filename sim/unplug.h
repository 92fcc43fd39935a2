// unplug.h: the camera leaving the bus, as a fault makes it.
#pragma once

namespace korvelux::sim {

// The device leaves the bus at once: pending reads end NoDevice, new reads and
// control transfers fail, until the next ksim_reset.
void unplugCamera();

} // namespace korvelux::sim
