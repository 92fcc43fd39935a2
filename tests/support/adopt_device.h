// adopt_device.h: opening a camera's handles into the driver state without the connection sequence.
#pragma once

#include "support/opened_device.h"
#include "usb/device_handles.h"
#include "wire/request_codes.h"

#include <gtest/gtest.h>

#include <string>

namespace korvelux::test {

// Opens path through the linked backend and stores the handles and pipes as
// an open connection to a camera running its firmware would.
inline void adoptDevice(const std::string &path) {
    DeviceHandles &handles = deviceHandles();
    UsbHost &host = usbHost();
    const OsHandle device = test::openedDevice(host, path.c_str());
    ASSERT_NE(device, INVALID_OS_HANDLE);
    OsHandle usbInterface = INVALID_OS_HANDLE;
    ASSERT_EQ(host.initializeInterface(device, usbInterface), UsbOutcome::Done);
    handles.deviceHandle = device;
    handles.usbInterface = usbInterface;
    handles.bulkInPipe = BULK_IN_PIPE;
    handles.bulkOutPipe = BULK_OUT_PIPE;
}

} // namespace korvelux::test
