// libusb_errors.h: libusb's error codes and transfer statuses, translated once into the UsbHost results.
#pragma once

#include "usb/usb_host.h"

#include <libusb.h>

namespace korvelux::libusb {

// How a bulk read ended, as the driver core understands it.
ReadStatus readStatusOf(libusb_transfer_status status);

// What a failed synchronous call (a libusb error code) came to.
UsbOutcome outcomeOf(int libusbError);

// True when an error or status means the device is no longer reachable
// through its handle: it left the bus or the handle is dead.
bool meansDeviceGone(int libusbError);
bool meansDeviceGone(libusb_transfer_status status);

} // namespace korvelux::libusb
