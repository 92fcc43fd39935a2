// device_open.cpp: opening the camera (with its firmware load) and releasing its handles.
#include "driver/driver_state.h"
#include "korvelux/korvelux.h"
#include "platform/platform.h"
#include "usb/connection.h"
#include "usb/control_protocol.h"
#include "usb/request_codes.h"

namespace korvelux {

namespace {

enum class Attempt { Open, FirmwareLoaded, Failed };

void setBulkPipes() {
    DriverState &s = driverState();
    s.bulkInPipe = BULK_IN_PIPE;
    s.bulkOutPipe = BULK_OUT_PIPE;
    const std::uint8_t on = 1;
    usbHost().setPipePolicy(s.usbInterface.load(), BULK_IN_PIPE, PipePolicy::AutoFlush, 1, &on);
    usbHost().setPipePolicy(s.usbInterface.load(), BULK_IN_PIPE, PipePolicy::RawIo, 1, &on);
}

Attempt openAttempt() {
    DriverState &s = driverState();
    UsbHost &host = usbHost();
    // Every failure leaves through closeDevice, which releases whatever this
    // attempt obtained.
    if (!findDevicePath()) {
        closeDevice();
        return Attempt::Failed;
    }
    s.deviceHandle = host.openDevice(s.devicePath.data());
    if (!deviceOpen()) {
        closeDevice();
        return Attempt::Failed;
    }
    OsHandle usbInterface = INVALID_OS_HANDLE;
    if (!host.initializeInterface(s.deviceHandle.load(), usbInterface)) {
        closeDevice();
        return Attempt::Failed;
    }
    s.usbInterface = usbInterface;

    // A descriptor that could not be read says nothing about the firmware:
    // taking it for "no firmware" would load firmware into a running camera.
    DeviceInfo info{};
    if (!readDeviceInfo(info)) {
        closeDevice();
        return Attempt::Failed;
    }
    if (info[DESCRIPTOR_SERIAL_INDEX] != 0) {
        setBulkPipes();
        return Attempt::Open;
    }
    loadFirmware();
    closeDevice();
    return Attempt::FirmwareLoaded;
}

} // namespace

bool readDeviceInfo(DeviceInfo &info) {
    return controlTransfer(REQUEST_TYPE_STANDARD_IN, REQ_GET_DESCRIPTOR, info.data(), DEVICE_DESCRIPTOR_BYTES, 0,
                           DEVICE_DESCRIPTOR_VALUE) == 0;
}

void openFirstCamera() {
    for (int attempt = 0; attempt < MAX_OPEN_ATTEMPTS; ++attempt) {
        if (openAttempt() != Attempt::FirmwareLoaded) return;
        // The controller leaves the bus and comes back running its firmware.
        platform().sleepMs(REENUMERATION_WAIT_MS);
    }
}

void closeDevice() {
    DriverState &s = driverState();
    const OsHandle usbInterface = s.usbInterface.exchange(INVALID_OS_HANDLE);
    if (usbInterface != INVALID_OS_HANDLE) usbHost().freeInterface(usbInterface);
    const OsHandle device = s.deviceHandle.exchange(INVALID_OS_HANDLE);
    if (device != INVALID_OS_HANDLE) usbHost().closeDevice(device);
}

} // namespace korvelux

extern "C" KORVELUX_API void KORVELUX_CALL OpenDevice(void) {
    // Opening over an open camera would lose its handles; it stays as it is.
    if (korvelux::deviceOpen()) return;
    korvelux::openFirstCamera();
}
