// winusb_library.cpp: what korvelux.dll runs on: WinUSB bound from the system's DLLs, and the system's own services.
#include "platform/system_platform.h"
#include "usb/winusb/winusb_api.h"
#include "usb/winusb/winusb_host.h"

namespace korvelux {

// SetupAPI and WinUSB are bound on the first call, never while the DLL loads.
UsbHost &usbHost() {
    static winusb::WinUsbHost host(winusb::winUsbApi());
    return host;
}

Platform &platform() { return systemPlatform(); }

} // namespace korvelux
