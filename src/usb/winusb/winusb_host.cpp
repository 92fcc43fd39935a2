// winusb_host.cpp: UsbHost on SetupAPI and WinUSB, for korvelux.dll.
#include "usb/winusb/winusb_host.h"

#include "usb/winusb/device_enumeration.h"
#include "usb/winusb/winusb_errors.h"

#include <vector>

namespace korvelux {

namespace winusb {

namespace {
// An OsHandle carries a file handle or a WinUSB interface handle, so the compiler cannot tell the
// two apart: each method must pick the conversion that fits its parameter.
HANDLE asHandle(OsHandle handle) { return reinterpret_cast<HANDLE>(handle); }
WINUSB_INTERFACE_HANDLE asInterface(OsHandle handle) { return reinterpret_cast<WINUSB_INTERFACE_HANDLE>(handle); }
OsHandle asOsHandle(void *handle) { return reinterpret_cast<OsHandle>(handle); }
} // namespace

UsbOutcome WinUsbHost::findFirstDevicePath(std::string &path) {
    // findFirstInterfacePath returns false for a missing SetupAPI as well; testing it here keeps
    // NotSupported apart from NoDevice, which covers every other failure of the search.
    if (!api_.setupApiReady) return UsbOutcome::NotSupported;
    return findFirstInterfacePath(api_, path) ? UsbOutcome::Done : UsbOutcome::NoDevice;
}

UsbOutcome WinUsbHost::openDevice(const char *path, OsHandle &device) {
    // Set before anything can fail, so no error path leaves the caller an old handle.
    device = INVALID_OS_HANDLE;
    if (path == nullptr || *path == '\0') return UsbOutcome::Other;
    // WinUSB needs a handle opened for overlapped I/O, and the read slots depend on it too.
    const HANDLE opened = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return outcomeOfError(GetLastError());
    device = asOsHandle(opened);
    return UsbOutcome::Done;
}

// On failure usbInterface keeps the caller's value, unlike device in openDevice.
UsbOutcome WinUsbHost::initializeInterface(OsHandle device, OsHandle &usbInterface) {
    if (!api_.winUsbReady) return UsbOutcome::NotSupported;
    if (device == INVALID_OS_HANDLE) return UsbOutcome::NoDevice;
    WINUSB_INTERFACE_HANDLE handle = nullptr;
    if (!api_.initialize(asHandle(device), &handle)) return outcomeOfError(GetLastError());
    if (handle == nullptr) return UsbOutcome::Other;
    usbInterface = asOsHandle(handle);
    // startBulkRead is given only the interface, but a slot also needs the file handle to cancel
    // its read and fetch the result. This holds the device of the latest successful call.
    lastDevice_ = device;
    return UsbOutcome::Done;
}

namespace {
// A release's outcome: the system's refusal first (a handle that is none), then whether every read came back.
UsbOutcome releaseOutcome(BOOL released, bool drained) {
    // The reads are drained before the release call, so nothing comes between that call and
    // GetLastError to overwrite its error.
    if (released == FALSE) return outcomeOfError(GetLastError());
    // TimedOut still means that the handle has been released; only the wait for its reads ran out.
    return drained ? UsbOutcome::Done : UsbOutcome::TimedOut;
}
} // namespace

UsbOutcome WinUsbHost::freeInterface(OsHandle usbInterface) {
    if (!usable(usbInterface)) return unusable();
    // No read may outlive the handle it was started on.
    ReadSlots::Selection reads;
    // With no pipe set, the selection covers the interface's reads on all pipes.
    reads.usbInterface = asInterface(usbInterface);
    const bool drained = slots_.endReads(api_, reads, ABORT_DRAIN_LIMIT_MS);
    return releaseOutcome(api_.free(asInterface(usbInterface)), drained);
}

UsbOutcome WinUsbHost::closeDevice(OsHandle device) {
    if (device == INVALID_OS_HANDLE) return UsbOutcome::NoDevice;
    ReadSlots::Selection reads;
    // Each slot recorded its device at the start of the read, so this finds reads in flight
    // whichever interface they went through.
    reads.device = asHandle(device);
    const bool drained = slots_.endReads(api_, reads, ABORT_DRAIN_LIMIT_MS);
    return releaseOutcome(CloseHandle(asHandle(device)), drained);
}

UsbOutcome WinUsbHost::controlTransfer(OsHandle usbInterface, const SetupPacket &setup, std::uint8_t *buffer,
                                       std::uint32_t &transferred) {
    transferred = 0;
    if (!usable(usbInterface)) return unusable();
    WINUSB_SETUP_PACKET packet{};
    packet.RequestType = setup.requestType;
    packet.Request = setup.request;
    packet.Value = setup.value;
    packet.Index = setup.index;
    packet.Length = setup.length;
    // A declared data stage with no buffer goes out as zero bytes rather than
    // letting the stack read through a null pointer.
    std::vector<std::uint8_t> zeroes;
    // With length 8 and no buffer, eight zero bytes go out. For a request that reads from the
    // device, the answer lands in this vector and is dropped.
    if (buffer == nullptr && setup.length != 0) {
        zeroes.assign(setup.length, 0);
        buffer = zeroes.data();
    }
    ULONG count = 0;
    const BOOL ok = api_.controlTransfer(asInterface(usbInterface), packet, buffer, setup.length, &count, nullptr);
    // Copied on failure too, so the caller sees whatever count WinUSB left.
    transferred = count;
    return ok != FALSE ? UsbOutcome::Done : outcomeOfError(GetLastError());
}

UsbOutcome WinUsbHost::setPipePolicy(OsHandle usbInterface, std::uint8_t pipe, PipePolicy policy,
                                     std::uint32_t valueLength, const void *value) {
    if (!usable(usbInterface)) return unusable();
    // WinUSB has more policies than the driver sets; one outside PipePolicy is not this interface's to pass on.
    if (!isPipePolicy(policy)) return UsbOutcome::NotSupported;
    if (value == nullptr) return UsbOutcome::Other;
    const BOOL ok = api_.setPipePolicy(asInterface(usbInterface), pipe, static_cast<ULONG>(policy), valueLength,
                                       const_cast<void *>(value));
    return ok != FALSE ? UsbOutcome::Done : outcomeOfError(GetLastError());
}

UsbOutcome WinUsbHost::createReadSlots(unsigned count) {
    // Asking again for the same or a smaller count adds nothing and succeeds; a count above
    // ReadSlots::CAPACITY gives Other.
    return slots_.create(count) ? UsbOutcome::Done : UsbOutcome::Other;
}

// target must stay valid until the read has ended, not just until this call returns, because the
// system fills it in the background.
UsbOutcome WinUsbHost::startBulkRead(OsHandle usbInterface, std::uint8_t pipe, unsigned slot, std::uint8_t *target,
                                     std::uint32_t length) {
    if (!usable(usbInterface)) return unusable();
    if (!isInPipe(pipe)) return UsbOutcome::NotSupported;
    // A busy slot is refused, as on every backend: its read goes on.
    if (slots_.busy(slot)) return UsbOutcome::Other;
    // start returns false for a slot that was not created without any system call setting an
    // error. Without this reset, a leftover ERROR_GEN_FAILURE from earlier work would be reported
    // as a Stall.
    SetLastError(ERROR_SUCCESS);
    if (slots_.start(api_, asInterface(usbInterface), asHandle(lastDevice_.load()), pipe, slot, target, length))
        return UsbOutcome::Done;
    return outcomeOfError(GetLastError()); // no error left: no such slot, Other
}

UsbOutcome WinUsbHost::waitReadSlot(unsigned slot, std::uint32_t timeoutMs) { return slots_.wait(slot, timeoutMs); }

// Needs no interface handle, so a result can still be fetched after freeInterface or closeDevice.
ReadResult WinUsbHost::readSlotResult(unsigned slot) { return slots_.result(slot); }

UsbOutcome WinUsbHost::abortPipe(OsHandle usbInterface, std::uint8_t pipe) {
    if (!usable(usbInterface)) return unusable();
    const BOOL aborted = api_.abortPipe(asInterface(usbInterface), pipe);
    // Saved at once, since the waiting in endReads makes system calls that may change the last
    // error.
    const DWORD error = aborted != FALSE ? ERROR_SUCCESS : GetLastError();
    // WinUSB only starts the cancellation: the reads end a moment later.
    ReadSlots::Selection reads;
    reads.usbInterface = asInterface(usbInterface);
    reads.pipe = pipe;
    // Makes endReads only wait, without a second abort of the same pipe.
    reads.abortSent = true;
    const bool drained = slots_.endReads(api_, reads, ABORT_DRAIN_LIMIT_MS);
    // The drain runs even after a refused abort, but the refusal decides the outcome.
    if (aborted == FALSE) return outcomeOfError(error);
    return drained ? UsbOutcome::Done : UsbOutcome::TimedOut;
}

UsbOutcome WinUsbHost::bulkWrite(OsHandle usbInterface, std::uint8_t pipe, const std::uint8_t *data,
                                 std::uint32_t length, std::uint32_t &written) {
    written = 0;
    if (!usable(usbInterface)) return unusable();
    // The reverse of the check in startBulkRead: data cannot be written to an IN pipe.
    if (isInPipe(pipe)) return UsbOutcome::NotSupported;
    ULONG count = 0;
    // With no OVERLAPPED the call blocks until the transfer ends. The cast only satisfies WinUSB's
    // signature; the data is not modified.
    const BOOL ok =
        api_.writePipe(asInterface(usbInterface), pipe, const_cast<std::uint8_t *>(data), length, &count, nullptr);
    written = count;
    return ok != FALSE ? UsbOutcome::Done : outcomeOfError(GetLastError());
}

} // namespace winusb

} // namespace korvelux
