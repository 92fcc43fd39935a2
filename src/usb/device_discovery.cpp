// device_discovery.cpp: finds the device path of the first camera on the bus.
#include "usb/connection.h"
#include "usb/device_handles.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace korvelux {

bool findDevicePath() {
    std::string path;
    if (usbHost().findFirstDevicePath(path) != UsbOutcome::Done) return false;
    // Paths that do not fit are cut, keeping the terminating NUL; a cut path
    // names no device, so opening it fails later.
    auto &target = deviceHandles().devicePath;
    const std::size_t length = std::min(path.size(), target.size() - 1);
    std::memcpy(target.data(), path.data(), length);
    target[length] = '\0';
    return true;
}

} // namespace korvelux
