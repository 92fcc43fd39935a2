// winusb_api.cpp: binds the SetupAPI and WinUSB entry points at run time from the system directory.
#include "usb/winusb/winusb_api.h"

#include "platform/windows/system_library.h"

namespace korvelux::winusb {

namespace {

// Fills target with the named entry point; false when it is missing.
template <typename Function> bool bind(HMODULE module, const char *name, Function &target) {
    // A null module leaves target null, so a DLL that did not load is reported like one that lacks
    // the name.
    target = module != nullptr ? reinterpret_cast<Function>(reinterpret_cast<void *>(GetProcAddress(module, name)))
                               : nullptr;
    return target != nullptr;
}

WinUsbApi load() {
    WinUsbApi api;
    const HMODULE setupApi = windows::loadSystemLibrary("setupapi.dll");
    // The single & evaluates every bind, where && would stop at the first missing name. One
    // missing entry point therefore clears the flag, yet the others are still filled in.
    api.setupApiReady = bind(setupApi, "SetupDiGetClassDevsA", api.getClassDevs) &
                        bind(setupApi, "SetupDiEnumDeviceInterfaces", api.enumDeviceInterfaces) &
                        bind(setupApi, "SetupDiGetDeviceInterfaceDetailA", api.getDeviceInterfaceDetail) &
                        bind(setupApi, "SetupDiDestroyDeviceInfoList", api.destroyDeviceInfoList);

    const HMODULE winUsb = windows::loadSystemLibrary("winusb.dll");
    // WinUSB has a flag of its own, so a missing winusb.dll does not clear setupApiReady.
    api.winUsbReady = bind(winUsb, "WinUsb_Initialize", api.initialize) & bind(winUsb, "WinUsb_Free", api.free) &
                      bind(winUsb, "WinUsb_ControlTransfer", api.controlTransfer) &
                      bind(winUsb, "WinUsb_SetPipePolicy", api.setPipePolicy) &
                      bind(winUsb, "WinUsb_ReadPipe", api.readPipe) & bind(winUsb, "WinUsb_WritePipe", api.writePipe) &
                      bind(winUsb, "WinUsb_AbortPipe", api.abortPipe);
    return api;
}

} // namespace

const WinUsbApi &winUsbApi() {
    // The language runs this initialiser once even when several threads make the first call
    // together; the others wait for it, and the table is const from then on.
    static const WinUsbApi api = load();
    return api;
}

} // namespace korvelux::winusb
