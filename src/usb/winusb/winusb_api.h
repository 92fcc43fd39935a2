// winusb_api.h: the SetupAPI and WinUSB entry points, bound at run time from the system directory.
#pragma once

#include <windows.h>

#include <setupapi.h>
#include <winusb.h>

namespace korvelux::winusb {

// Bound by name with GetProcAddress, so that the library needs no import
// libraries for either DLL and still loads where one of them is missing.
struct WinUsbApi {
    decltype(&::SetupDiGetClassDevsA) getClassDevs = nullptr;
    decltype(&::SetupDiEnumDeviceInterfaces) enumDeviceInterfaces = nullptr;
    decltype(&::SetupDiGetDeviceInterfaceDetailA) getDeviceInterfaceDetail = nullptr;
    decltype(&::SetupDiDestroyDeviceInfoList) destroyDeviceInfoList = nullptr;

    decltype(&::WinUsb_Initialize) initialize = nullptr;
    decltype(&::WinUsb_Free) free = nullptr;
    decltype(&::WinUsb_ControlTransfer) controlTransfer = nullptr;
    decltype(&::WinUsb_SetPipePolicy) setPipePolicy = nullptr;
    decltype(&::WinUsb_ReadPipe) readPipe = nullptr;
    decltype(&::WinUsb_WritePipe) writePipe = nullptr;
    decltype(&::WinUsb_AbortPipe) abortPipe = nullptr;

    // Every entry point of the DLL was found.
    bool setupApiReady = false;
    bool winUsbReady = false;
};

// Loaded on first use, never unloaded; later calls return the same table.
const WinUsbApi &winUsbApi();

} // namespace korvelux::winusb
