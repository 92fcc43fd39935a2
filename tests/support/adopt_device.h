// adopt_device.h: opening a camera's handles into the driver state without the connection sequence.
#pragma once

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
    const OsHandle device = host.openDevice(path.c_str());
    ASSERT_NE(device, INVALID_OS_HANDLE);
    OsHandle usbInterface = INVALID_OS_HANDLE;
    ASSERT_TRUE(host.initializeInterface(device, usbInterface));
    handles.deviceHandle = device;
    handles.usbInterface = usbInterface;
    handles.bulkInPipe = BULK_IN_PIPE;
    handles.bulkOutPipe = BULK_OUT_PIPE;
}

} // namespace korvelux::test
