// device_handles.h: the handles and pipes of the open camera, shared by everything that talks to it.
#pragma once

#include "usb/usb_host.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace korvelux {

inline constexpr std::size_t DEVICE_PATH_CHARS = 1024;

struct DeviceHandles {
    // Handles are read by the exposure thread while a caller may close the
    // device, so they are atomic.
    std::atomic<OsHandle> deviceHandle{INVALID_OS_HANDLE};
    std::atomic<OsHandle> usbInterface{INVALID_OS_HANDLE};
    std::array<char, DEVICE_PATH_CHARS> devicePath{};
    std::uint8_t bulkInPipe = 0;
    std::uint8_t bulkOutPipe = 0;
};

// The one open camera of the process.
DeviceHandles &deviceHandles();

inline bool deviceOpen() { return deviceHandles().deviceHandle.load() != INVALID_OS_HANDLE; }

} // namespace korvelux
