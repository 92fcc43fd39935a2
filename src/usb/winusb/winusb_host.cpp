// winusb_host.cpp: UsbHost on SetupAPI and WinUSB, for korvelux.dll.
#include "usb/winusb/winusb_host.h"

#include "usb/winusb/device_enumeration.h"

#include <vector>

namespace korvelux {

namespace winusb {

namespace {
HANDLE asHandle(OsHandle handle) { return reinterpret_cast<HANDLE>(handle); }
WINUSB_INTERFACE_HANDLE asInterface(OsHandle handle) { return reinterpret_cast<WINUSB_INTERFACE_HANDLE>(handle); }
OsHandle asOsHandle(void *handle) { return reinterpret_cast<OsHandle>(handle); }
} // namespace

bool WinUsbHost::findFirstDevicePath(std::string &path) { return findFirstInterfacePath(api_, path); }

OsHandle WinUsbHost::openDevice(const char *path) {
    // Refused here, before CreateFileA sees a null or empty name.
    if (path == nullptr || *path == '\0') return INVALID_OS_HANDLE;
    // FILE_FLAG_OVERLAPPED is required twice: WinUsb_Initialize needs a handle opened with it, and
    // the read slots run overlapped reads on the device.
    const HANDLE device = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    // The Windows failure value is mapped explicitly, so callers compare with INVALID_OS_HANDLE
    // alone.
    return device == INVALID_HANDLE_VALUE ? INVALID_OS_HANDLE : asOsHandle(device);
}

bool WinUsbHost::initializeInterface(OsHandle device, OsHandle &usbInterface) {
    if (!api_.winUsbReady || device == INVALID_OS_HANDLE) return false;
    WINUSB_INTERFACE_HANDLE handle = nullptr;
    // On failure neither usbInterface nor lastDevice_ is written: the caller's variable and the
    // remembered device keep their former values.
    if (!api_.initialize(asHandle(device), &handle) || handle == nullptr) return false;
    usbInterface = asOsHandle(handle);
    // startBulkRead receives only the interface, so the file handle that its reads belong to is
    // remembered here.
    lastDevice_ = device;
    return true;
}

void WinUsbHost::freeInterface(OsHandle usbInterface) {
    if (!usable(usbInterface)) return;
    // No read may outlive the handle it was started on.
    ReadSlots::Selection reads;
    // The pipe stays empty, which selects the reads on all pipes of the interface. It has to
    // happen before the free below, because aborting needs a valid interface handle.
    reads.usbInterface = asInterface(usbInterface);
    slots_.endReads(api_, reads, ABORT_DRAIN_LIMIT_MS);
    api_.free(asInterface(usbInterface));
}

void WinUsbHost::closeDevice(OsHandle device) {
    // Unlike the interface calls, this does not ask for winUsbReady: openDevice can hand out a
    // file handle without WinUSB, and that handle still has to be closed.
    if (device == INVALID_OS_HANDLE) return;
    ReadSlots::Selection reads;
    // Selects by file handle instead of interface, matching the device that start was given for
    // each read.
    reads.device = asHandle(device);
    slots_.endReads(api_, reads, ABORT_DRAIN_LIMIT_MS);
    CloseHandle(asHandle(device));
}

bool WinUsbHost::controlTransfer(OsHandle usbInterface, const SetupPacket &setup, std::uint8_t *buffer,
                                 std::uint32_t &transferred) {
    // Cleared before the check, so a refused call reports zero bytes and not the caller's old
    // value.
    transferred = 0;
    if (!usable(usbInterface)) return false;
    WINUSB_SETUP_PACKET packet{};
    packet.RequestType = setup.requestType;
    packet.Request = setup.request;
    packet.Value = setup.value;
    packet.Index = setup.index;
    packet.Length = setup.length;
    // A declared data stage with no buffer goes out as zero bytes rather than
    // letting the stack read through a null pointer.
    std::vector<std::uint8_t> zeroes;
    // With a null buffer and a length of 8, eight zero bytes go out. On a device-to-host request
    // the answer lands in this vector and is dropped when the function returns.
    if (buffer == nullptr && setup.length != 0) {
        zeroes.assign(setup.length, 0);
        buffer = zeroes.data();
    }
    ULONG count = 0;
    // The null last argument makes the call synchronous, so the local packet and zeroes outlive
    // the transfer.
    const BOOL ok = api_.controlTransfer(asInterface(usbInterface), packet, buffer, setup.length, &count, nullptr);
    transferred = count;
    return ok != FALSE;
}

bool WinUsbHost::setPipePolicy(OsHandle usbInterface, std::uint8_t pipe, PipePolicy policy, std::uint32_t valueLength,
                               const void *value) {
    if (!usable(usbInterface) || value == nullptr) return false;
    // WinUSB declares the value as a non-const pointer although setting a policy only reads it,
    // hence the cast.
    return api_.setPipePolicy(asInterface(usbInterface), pipe, static_cast<ULONG>(policy), valueLength,
                              const_cast<void *>(value)) != FALSE;
}

bool WinUsbHost::createReadSlots(unsigned count) { return slots_.create(count); }

bool WinUsbHost::startBulkRead(OsHandle usbInterface, std::uint8_t pipe, unsigned slot, std::uint8_t *target,
                               std::uint32_t length) {
    // A busy slot is refused, as on every backend: its read goes on.
    if (!usable(usbInterface) || slots_.busy(slot)) return false;
    // Calling start on a busy slot would cancel its read, which is why busy is asked first.
    return slots_.start(api_, asInterface(usbInterface), asHandle(lastDevice_.load()), pipe, slot, target, length);
}

bool WinUsbHost::waitReadSlot(unsigned slot, std::uint32_t timeoutMs) { return slots_.wait(slot, timeoutMs); }

ReadResult WinUsbHost::readSlotResult(unsigned slot) { return slots_.result(slot); }

void WinUsbHost::abortPipe(OsHandle usbInterface, std::uint8_t pipe) {
    if (!usable(usbInterface)) return;
    // The abort's return value is not used: the wait below follows either way.
    api_.abortPipe(asInterface(usbInterface), pipe);
    // WinUSB only starts the cancellation: the reads end a moment later.
    ReadSlots::Selection reads;
    reads.usbInterface = asInterface(usbInterface);
    // Limits the wait to this pipe, so reads on other pipes of the interface go on.
    reads.pipe = pipe;
    // Tells endReads that the abort has already gone out.
    reads.abortSent = true;
    slots_.endReads(api_, reads, ABORT_DRAIN_LIMIT_MS);
}

bool WinUsbHost::bulkWrite(OsHandle usbInterface, std::uint8_t pipe, const std::uint8_t *data, std::uint32_t length,
                           std::uint32_t &written) {
    written = 0;
    if (!usable(usbInterface)) return false;
    ULONG count = 0;
    const BOOL ok =
        api_.writePipe(asInterface(usbInterface), pipe, const_cast<std::uint8_t *>(data), length, &count, nullptr);
    // Copied on failure too, so the caller sees the count WinUSB gave even when the result is
    // false.
    written = count;
    return ok != FALSE;
}

} // namespace winusb

} // namespace korvelux
