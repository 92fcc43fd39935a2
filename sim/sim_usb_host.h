// sim_usb_host.h: what the simulated camera's UsbHost records of the driver's use of it.
#pragma once

namespace korvelux::sim {

// Device and interface handles the driver holds (opened and not yet released).
struct HandleCounts {
    unsigned devices = 0;
    unsigned interfaces = 0;
    bool operator==(const HandleCounts &) const = default;
};
HandleCounts heldHandles();
// A new camera: handles of the old one are no longer counted.
void forgetHandles();

} // namespace korvelux::sim
