// winusb_errors.h: the one place where Windows error codes become the driver's read outcomes.
#pragma once

#include "usb/usb_host.h"

#include <windows.h>

namespace korvelux::winusb {

// The device has left the bus, or its handle is no longer usable.
bool isDeviceGone(DWORD error);

// What a synchronous call that failed came to, from the error it left (GetLastError): never Done, also when it
// left none. WinUSB reports a STALL as ERROR_GEN_FAILURE.
UsbOutcome outcomeOfError(DWORD error);

// How a bulk read that ended with error ended. Errors that say nothing of the
// device leaving (a stall, a babble) are failures of the transfer: whether
// the frame is read again is the exposure's decision.
ReadStatus readStatusFromError(DWORD error);

} // namespace korvelux::winusb
