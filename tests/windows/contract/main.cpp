// main.cpp: the UsbHost contract on WinUSB under Wine: every case, on the scripted WinUSB over the camera model.
#include "check.h"
#include "contract/usb_contract.h"
#include "scripted_winusb.h"
#include "support/opened_device.h"

#include "fixtures/driver_state_reset.h"
#include "korvelux/korvelux.h"
#include "platform/system_platform.h"
#include "sim/sim_camera.h"
#include "sim/sim_clock.h"
#include "usb/device_handles.h"
#include "usb/winusb/winusb_host.h"
#include "wire/request_codes.h"

#include <cstdio>
#include <string>

namespace korvelux {

// This program's backend: the WinUSB host on the scripted entry points.
UsbHost &usbHost() {
    // Built on the first call and kept for the whole run, so the rig and all other callers of
    // usbHost() work on the same host.
    static winusb::WinUsbHost host(wincontract::scriptedWinUsb());
    return host;
}

Platform &platform() { return systemPlatform(); }

} // namespace korvelux

namespace korvelux::contract {

// Sends the contract's checks to the same counters as CHECK, which is how main sees that a case
// failed.
bool contractCheck(bool ok, const char *what, const char *file, int line) {
    return ::wintest::check(ok, what, file, line);
}

namespace {

// The device path: any file opens for overlapped I/O as a device does.
class WineRig final : public ContractRig {
  public:
    explicit WineRig(std::string devicePath) : devicePath_(std::move(devicePath)) {}

    void plugAndOpen() override {
        // Done before the reset, because the driver state is where the open handles are kept.
        release();
        resetDriverState();
        sim::simClock().setScale(100.0);
        // The scripted WinUSB gives an interface only while a camera is present, so the model is
        // set up before the interface is requested.
        sim::simCamera().reset(true);
        const OsHandle device = test::openedDevice(usbHost(), devicePath_.c_str());
        OsHandle usbInterface = INVALID_OS_HANDLE;
        // If the device did not open, the second check is skipped. On either failure the driver
        // state gets no handles, but main still runs the case.
        if (!CHECK(device != INVALID_OS_HANDLE) ||
            !CHECK(usbHost().initializeInterface(device, usbInterface) == UsbOutcome::Done))
            return;
        deviceHandles().deviceHandle = device;
        deviceHandles().usbInterface = usbInterface;
        deviceHandles().bulkInPipe = BULK_IN_PIPE;
        deviceHandles().bulkOutPipe = BULK_OUT_PIPE;
    }
    void unplug() override { sim::simCamera().unplug(); }
    // A read counts until the pump has retired it, so the number can briefly include reads the
    // stream has already ended.
    unsigned readsOnTheWire() override { return wincontract::readsInFlight(); }

  private:
    std::string devicePath_;
};

} // namespace

} // namespace korvelux::contract

int main() {
    char folder[MAX_PATH];
    char file[MAX_PATH];
    if (GetTempPathA(MAX_PATH, folder) == 0 || GetTempFileNameA(folder, "kvx", 0, file) == 0) {
        std::printf("no temporary file for the device path\n");
        return 1;
    }
    korvelux::contract::WineRig rig(file);
    for (const korvelux::contract::ContractCase &c : korvelux::contract::contractCases()) {
        // Taken before plugAndOpen, so a failure in opening or releasing also marks the case as
        // FAILED.
        const int before = wintest::failures();
        rig.plugAndOpen();
        c.run(rig);
        rig.release();
        std::printf("%s %s\n", wintest::failures() == before ? "ok    " : "FAILED", c.name);
    }
    // The pump thread must be joined before the program ends: destroying a std::thread that is
    // still joinable terminates the process.
    wincontract::stopPump();
    // The file is the device path of every case, so it stays until the last one has been released.
    DeleteFileA(file);
    std::printf("contract: %d checks, %d failed\n", wintest::checksMade(), wintest::failures());
    return wintest::failures() == 0 ? 0 : 1;
}
