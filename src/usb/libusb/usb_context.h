// usb_context.h: the process-wide libusb context and finding the camera on the bus.
#pragma once

#include <libusb.h>

#include <memory>
#include <optional>
#include <string>

namespace korvelux::libusb {

// The library's own libusb context, created on first use and kept for the
// life of the process (unloading closes nothing). Null when libusb cannot run.
libusb_context *usbContext();

struct DeviceUnref {
    void operator()(libusb_device *device) const { libusb_unref_device(device); }
};
using DeviceRef = std::unique_ptr<libusb_device, DeviceUnref>;

// "usb:BUS:ADDRESS" of the first device on the bus whose IDs are configured.
std::optional<std::string> firstConfiguredDevicePath();

// The present device a path names, if its IDs are still configured ones: an
// address freed by a departed camera may be reused by another device.
DeviceRef resolveDevicePath(const char *path);

} // namespace korvelux::libusb

namespace korvelux::libusb {

// Handles libusb events for at most maxMs, returning early once *completed
// is set (when given) or another thread has handled events.
void handleEvents(unsigned maxMs, int *completed);

} // namespace korvelux::libusb
