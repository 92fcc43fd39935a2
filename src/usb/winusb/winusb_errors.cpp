// winusb_errors.cpp: the one place where Windows error codes become the driver's read outcomes.
#include "usb/winusb/winusb_errors.h"

namespace korvelux::winusb {

bool isDeviceGone(DWORD error) {
    switch (error) {
    case ERROR_DEVICE_NOT_CONNECTED: // the device was unplugged
    case ERROR_BAD_COMMAND:          // WinUSB's answer on a removed device
    case ERROR_FILE_NOT_FOUND:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_INVALID_HANDLE: // the handle was closed under the read
        return true;
    default:
        return false;
    }
}

UsbOutcome outcomeOfError(DWORD error) {
    if (isDeviceGone(error)) return UsbOutcome::NoDevice;
    if (error == ERROR_GEN_FAILURE) return UsbOutcome::Stall;
    if (error == ERROR_SEM_TIMEOUT) return UsbOutcome::TimedOut;
    if (error == ERROR_NOT_SUPPORTED) return UsbOutcome::NotSupported;
    return UsbOutcome::Other;
}

ReadStatus readStatusFromError(DWORD error) {
    if (error == ERROR_SUCCESS) return ReadStatus::Completed;
    if (error == ERROR_IO_INCOMPLETE || error == ERROR_IO_PENDING) return ReadStatus::Pending;
    if (error == ERROR_SEM_TIMEOUT) return ReadStatus::TimedOut; // the pipe's transfer time-out
    if (error == ERROR_OPERATION_ABORTED) return ReadStatus::Cancelled;
    if (isDeviceGone(error)) return ReadStatus::NoDevice;
    // A stall, a babble, a CRC error: the transfer failed on a present device.
    return ReadStatus::Failed;
}

} // namespace korvelux::winusb
