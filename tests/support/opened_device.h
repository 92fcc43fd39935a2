// opened_device.h: the handle UsbHost::openDevice gives, for tests that only look at whether a path opened.
#pragma once

#include "usb/usb_host.h"

namespace korvelux::test {

// INVALID_OS_HANDLE unless the path opened.
inline OsHandle openedDevice(UsbHost &host, const char *path) {
    OsHandle device = INVALID_OS_HANDLE;
    return host.openDevice(path, device) == UsbOutcome::Done ? device : INVALID_OS_HANDLE;
}

} // namespace korvelux::test
