// device_enumeration.h: finding the camera's device path by its device interface class.
#pragma once

#include "usb/camera_interface.h"
#include "usb/winusb/winusb_api.h"

#include <string>

namespace korvelux::winusb {

// The camera's interface class as SetupAPI takes it.
inline constexpr GUID CAMERA_INTERFACE_CLASS = {CAMERA_INTERFACE_GUID.data1,
                                                CAMERA_INTERFACE_GUID.data2,
                                                CAMERA_INTERFACE_GUID.data3,
                                                {CAMERA_INTERFACE_GUID.data4[0], CAMERA_INTERFACE_GUID.data4[1],
                                                 CAMERA_INTERFACE_GUID.data4[2], CAMERA_INTERFACE_GUID.data4[3],
                                                 CAMERA_INTERFACE_GUID.data4[4], CAMERA_INTERFACE_GUID.data4[5],
                                                 CAMERA_INTERFACE_GUID.data4[6], CAMERA_INTERFACE_GUID.data4[7]}};

// The device path of interface member 0 of the class among present devices.
// Only the first camera of the class is ever used. False when there is none,
// or when SetupAPI is not available.
bool findFirstInterfacePath(const WinUsbApi &api, std::string &path);

} // namespace korvelux::winusb
