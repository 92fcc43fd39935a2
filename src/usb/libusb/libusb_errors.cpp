// libusb_errors.cpp: translation of libusb results into ReadStatus and "device gone".
#include "usb/libusb/libusb_errors.h"

namespace korvelux::libusb {

ReadStatus readStatusOf(libusb_transfer_status status) {
    switch (status) {
    case LIBUSB_TRANSFER_COMPLETED:
        return ReadStatus::Completed;
    case LIBUSB_TRANSFER_TIMED_OUT:
        return ReadStatus::TimedOut;
    case LIBUSB_TRANSFER_CANCELLED:
        return ReadStatus::Cancelled;
    case LIBUSB_TRANSFER_NO_DEVICE:
        return ReadStatus::NoDevice;
    case LIBUSB_TRANSFER_ERROR:
    case LIBUSB_TRANSFER_STALL:
    case LIBUSB_TRANSFER_OVERFLOW:
        // Whether the frame is read again is the exposure's decision.
        return ReadStatus::Failed;
    }
    return ReadStatus::Failed;
}

UsbOutcome outcomeOf(int libusbError) {
    switch (libusbError) {
    case LIBUSB_SUCCESS:
        return UsbOutcome::Done;
    case LIBUSB_ERROR_NO_DEVICE:
        return UsbOutcome::NoDevice;
    case LIBUSB_ERROR_PIPE:
        return UsbOutcome::Stall;
    case LIBUSB_ERROR_TIMEOUT:
        return UsbOutcome::TimedOut;
    case LIBUSB_ERROR_NOT_SUPPORTED:
        return UsbOutcome::NotSupported;
    default:
        return UsbOutcome::Other;
    }
}

bool meansDeviceGone(int libusbError) { return libusbError == LIBUSB_ERROR_NO_DEVICE; }

bool meansDeviceGone(libusb_transfer_status status) { return status == LIBUSB_TRANSFER_NO_DEVICE; }

} // namespace korvelux::libusb
