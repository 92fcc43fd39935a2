// device_open.cpp: opening the camera (with its firmware load) and releasing its handles.
#include "platform/platform.h"
#include "usb/connection.h"
#include "usb/control_protocol.h"
#include "usb/device_handles.h"
#include "wire/request_codes.h"

namespace korvelux {

namespace {

enum class OpenOutcome { Open, FirmwareLoaded, Failed };

void setBulkPipes() {
    DeviceHandles &device = deviceHandles();
    device.bulkInPipe = BULK_IN_PIPE;
    device.bulkOutPipe = BULK_OUT_PIPE;
    const std::uint8_t on = 1;
    usbHost().setPipePolicy(device.usbInterface.load(), BULK_IN_PIPE, PipePolicy::AutoFlush, 1, &on);
    usbHost().setPipePolicy(device.usbInterface.load(), BULK_IN_PIPE, PipePolicy::RawIo, 1, &on);
}

OpenOutcome openAttempt() {
    DeviceHandles &device = deviceHandles();
    UsbHost &host = usbHost();
    // Every failure leaves through releaseDeviceHandles, which releases whatever this
    // attempt obtained.
    if (!findDevicePath()) {
        releaseDeviceHandles();
        return OpenOutcome::Failed;
    }
    OsHandle opened = INVALID_OS_HANDLE;
    device.deviceHandle =
        host.openDevice(device.devicePath.data(), opened) == UsbOutcome::Done ? opened : INVALID_OS_HANDLE;
    if (!deviceOpen()) {
        releaseDeviceHandles();
        return OpenOutcome::Failed;
    }
    OsHandle usbInterface = INVALID_OS_HANDLE;
    if (host.initializeInterface(device.deviceHandle.load(), usbInterface) != UsbOutcome::Done) {
        releaseDeviceHandles();
        return OpenOutcome::Failed;
    }
    device.usbInterface = usbInterface;

    // A descriptor that could not be read says nothing about the firmware:
    // taking it for "no firmware" would load firmware into a running camera.
    DeviceInfo info{};
    if (!readDeviceInfo(info)) {
        releaseDeviceHandles();
        return OpenOutcome::Failed;
    }
    if (info[DESCRIPTOR_SERIAL_INDEX] != 0) {
        setBulkPipes();
        return OpenOutcome::Open;
    }
    loadFirmware();
    releaseDeviceHandles();
    return OpenOutcome::FirmwareLoaded;
}

} // namespace

bool readDeviceInfo(DeviceInfo &info) {
    return controlTransfer(REQUEST_TYPE_STANDARD_IN, REQ_GET_DESCRIPTOR, info.data(), DEVICE_DESCRIPTOR_BYTES, 0,
                           DEVICE_DESCRIPTOR_VALUE) == 0;
}

void openFirstCamera() {
    for (int attempt = 0; attempt < MAX_OPEN_ATTEMPTS; ++attempt) {
        if (openAttempt() != OpenOutcome::FirmwareLoaded) return;
        // The controller leaves the bus and comes back running its firmware.
        platform().sleepMs(REENUMERATION_WAIT_MS);
    }
}

void releaseDeviceHandles() {
    DeviceHandles &handles = deviceHandles();
    const OsHandle usbInterface = handles.usbInterface.exchange(INVALID_OS_HANDLE);
    if (usbInterface != INVALID_OS_HANDLE) usbHost().freeInterface(usbInterface);
    const OsHandle device = handles.deviceHandle.exchange(INVALID_OS_HANDLE);
    if (device != INVALID_OS_HANDLE) usbHost().closeDevice(device);
}

} // namespace korvelux
