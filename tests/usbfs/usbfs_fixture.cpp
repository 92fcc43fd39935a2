// usbfs_fixture.cpp: setup and teardown of the usbfs tests.
#include "usbfs/usbfs_fixture.h"

#include "fixtures/driver_state_reset.h"
#include "support/adopt_device.h"
#include "usb/device_handles.h"

#include <chrono>
#include <thread>

namespace korvelux::usbfs {

namespace {
// libusb learns of an arrival or a departure from a uevent; this bounds the
// wait for it, generously, so a broken harness fails instead of hanging.
constexpr int ENUMERATION_POLLS = 2000;
// With 2000 polls of 5 ms, a wait lasts about ten seconds or a little more before the expectation
// after the loop fails.
void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }
} // namespace

void UsbfsTest::SetUp() {
    resetDriverState();
    // Cleared last, so a test starts from an empty log whatever the reset may have put on the
    // wire.
    bus().clearWireLog();
}

void UsbfsTest::TearDown() { closeDirect(); }

std::string UsbfsTest::plugAndFind(bool firmwareRunning) {
    bus().plug(firmwareRunning);
    char expected[32];
    // The address is padded to three digits, so device 7 is awaited as "usb:001:007". An earlier
    // camera that is still listed has another address and does not end the wait.
    std::snprintf(expected, sizeof expected, "usb:001:%03u", bus().deviceAddress());
    std::string path;
    for (int i = 0; i < ENUMERATION_POLLS; ++i) {
        if (usbHost().findFirstDevicePath(path) == UsbOutcome::Done && path == expected) break;
        pause();
    }
    EXPECT_EQ(path, expected);
    bus().clearWireLog();
    return path;
}

void UsbfsTest::waitUntilGone() {
    std::string path;
    for (int i = 0; i < ENUMERATION_POLLS && usbHost().findFirstDevicePath(path) == UsbOutcome::Done; ++i)
        pause();
    // Asked once more after the loop, so that a time-out fails here and prints the path still
    // listed.
    EXPECT_NE(usbHost().findFirstDevicePath(path), UsbOutcome::Done) << path;
}

void UsbfsTest::openDirect(bool firmwareRunning) { test::adoptDevice(plugAndFind(firmwareRunning)); }

void UsbfsTest::closeDirect() {
    DeviceHandles &device = deviceHandles();
    // The interface goes before the device handle it was opened on. exchange leaves each field
    // invalid, so TearDown does nothing more after a test that has closed the handles itself.
    if (device.usbInterface != INVALID_OS_HANDLE)
        usbHost().freeInterface(device.usbInterface.exchange(INVALID_OS_HANDLE));
    if (device.deviceHandle != INVALID_OS_HANDLE)
        usbHost().closeDevice(device.deviceHandle.exchange(INVALID_OS_HANDLE));
}

std::vector<WireRecord> UsbfsTest::records(WireRecord::Kind kind) {
    std::vector<WireRecord> found;
    for (const WireRecord &record : bus().wireLog())
        if (record.kind == kind) found.push_back(record);
    return found;
}

std::vector<WireRecord> UsbfsTest::controls() { return records(WireRecord::Control); }

} // namespace korvelux::usbfs
