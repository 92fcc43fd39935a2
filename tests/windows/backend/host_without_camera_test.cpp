// host_without_camera_test.cpp: the WinUSB UsbHost where no camera is present.
#include "../../support/opened_device.h"
#include "backend_tests.h"
#include "check.h"
#include "usb/usb_host.h"
#include "usb/winusb/winusb_api.h"

#include <cstdio>
#include <string>

namespace backendtest {

// Each output variable starts with a telling value, such as 99 or 7, so that "left alone" and "set
// to zero" can be told apart: a path or handle must stay as it was, while a transfer count must
// become 0.
void hostWithoutCamera() {
    using namespace korvelux;
    const winusb::WinUsbApi &api = winusb::winUsbApi();
    std::printf("SetupAPI %s, WinUSB %s\n", api.setupApiReady ? "bound" : "missing",
                api.winUsbReady ? "bound" : "missing");
    // Only SetupAPI is required; whether WinUSB was bound is printed but not checked.
    CHECK(api.setupApiReady);

    UsbHost &host = usbHost();
    std::string path = "unchanged";
    CHECK(host.findFirstDevicePath(path) != UsbOutcome::Done);
    CHECK(path == "unchanged");

    CHECK(test::openedDevice(host, "") == INVALID_OS_HANDLE);
    // This path has the shape of a device interface path but names no device, so the open itself
    // has to fail.
    CHECK(test::openedDevice(host, "\\\\?\\usb#vid_0000&pid_0000#none#{5244b2bb-3b02-4e92-945c-018c19891ec7}") ==
          INVALID_OS_HANDLE);
    OsHandle usbInterface = 7;
    CHECK(host.initializeInterface(INVALID_OS_HANDLE, usbInterface) != UsbOutcome::Done);
    CHECK(usbInterface == 7);

    // Nothing reaches a device that is not open, and nothing crashes.
    SetupPacket setup;
    // 0xC0 marks a device-to-host request, so a transfer that ran would overwrite word; its first
    // and last bytes show that it did not.
    setup.requestType = 0xC0;
    setup.request = 0x55;
    setup.length = 4;
    std::uint8_t word[4] = {1, 2, 3, 4};
    std::uint32_t transferred = 99;
    CHECK(host.controlTransfer(INVALID_OS_HANDLE, setup, word, transferred) != UsbOutcome::Done);
    CHECK_EQ(transferred, 0);
    CHECK(word[0] == 1 && word[3] == 4);
    const std::uint8_t abortByte = 0x30;
    std::uint32_t written = 99;
    CHECK(host.bulkWrite(INVALID_OS_HANDLE, 0x01, &abortByte, 1, written) != UsbOutcome::Done);
    CHECK_EQ(written, 0);
    const std::uint8_t one = 1;
    CHECK(host.setPipePolicy(INVALID_OS_HANDLE, 0x82, PipePolicy::RawIo, 1, &one) != UsbOutcome::Done);
    CHECK(host.abortPipe(INVALID_OS_HANDLE, 0x82) != UsbOutcome::Done);
    CHECK(host.freeInterface(INVALID_OS_HANDLE) != UsbOutcome::Done);
    CHECK(host.closeDevice(INVALID_OS_HANDLE) == UsbOutcome::NoDevice);

    // Slots can be created with no device open, and slot 0 must exist for the checks below.
    CHECK(host.createReadSlots(99) == UsbOutcome::Done);
    std::uint8_t target[16];
    CHECK(host.startBulkRead(INVALID_OS_HANDLE, 0x82, 0, target, sizeof target) != UsbOutcome::Done);
    // No read was started, so even a zero wait gives Other and not TimedOut; the slot's result
    // holds the reason.
    CHECK(host.waitReadSlot(0, 0) == UsbOutcome::Other);
    CHECK(host.readSlotResult(0).status == ReadStatus::NoDevice);
}

} // namespace backendtest
