// device_enumeration.h: finding the camera's device path by its device interface class.
#pragma once

#include "usb/winusb/winusb_api.h"

#include <string>

namespace korvelux::winusb {

// {5244B2BB-3B02-4E92-945C-018C19891EC7}: the interface class the camera's
// function driver registers it under.
inline constexpr GUID CAMERA_INTERFACE_GUID = {
    0x5244B2BB, 0x3B02, 0x4E92, {0x94, 0x5C, 0x01, 0x8C, 0x19, 0x89, 0x1E, 0xC7}};

// The device path of interface member 0 of the class among present devices.
// Only the first camera of the class is ever used. False when there is none,
// or when SetupAPI is not available.
bool findFirstInterfacePath(const WinUsbApi &api, std::string &path);

} // namespace korvelux::winusb
