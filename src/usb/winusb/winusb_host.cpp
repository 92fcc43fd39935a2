// winusb_host.cpp: UsbHost on SetupAPI and WinUSB, for korvelux.dll.
#include "usb/platform_services.h"
#include "usb/usb_host.h"
#include "usb/winusb/device_enumeration.h"
#include "usb/winusb/read_slots.h"
#include "usb/winusb/winusb_api.h"

#include <atomic>
#include <vector>

namespace korvelux {

namespace {

using winusb::WinUsbApi;
using winusb::winUsbApi;

HANDLE asHandle(OsHandle handle) { return reinterpret_cast<HANDLE>(handle); }
WINUSB_INTERFACE_HANDLE asInterface(OsHandle handle) { return reinterpret_cast<WINUSB_INTERFACE_HANDLE>(handle); }
OsHandle asOsHandle(void *handle) { return reinterpret_cast<OsHandle>(handle); }

bool usable(OsHandle usbInterface) { return winUsbApi().winUsbReady && usbInterface != INVALID_OS_HANDLE; }

class WinUsbHost final : public UsbHost {
public:
    bool findFirstDevicePath(std::string &path) override { return winusb::findFirstInterfacePath(winUsbApi(), path); }

    OsHandle openDevice(const char *path) override {
        if (path == nullptr || *path == '\0') return INVALID_OS_HANDLE;
        const HANDLE device = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED,
                                          nullptr);
        return device == INVALID_HANDLE_VALUE ? INVALID_OS_HANDLE : asOsHandle(device);
    }

    bool initializeInterface(OsHandle device, OsHandle &usbInterface) override {
        const WinUsbApi &api = winUsbApi();
        if (!api.winUsbReady || device == INVALID_OS_HANDLE) return false;
        WINUSB_INTERFACE_HANDLE handle = nullptr;
        if (!api.initialize(asHandle(device), &handle) || handle == nullptr) return false;
        usbInterface = asOsHandle(handle);
        // Completed reads are looked up on the device they were issued on.
        lastDevice_ = device;
        return true;
    }

    void freeInterface(OsHandle usbInterface) override {
        if (usable(usbInterface)) winUsbApi().free(asInterface(usbInterface));
    }

    void closeDevice(OsHandle device) override {
        if (device != INVALID_OS_HANDLE) CloseHandle(asHandle(device));
    }

    bool controlTransfer(OsHandle usbInterface, const SetupPacket &setup, std::uint8_t *buffer,
                         std::uint32_t &transferred) override {
        transferred = 0;
        if (!usable(usbInterface)) return false;
        WINUSB_SETUP_PACKET packet{};
        packet.RequestType = setup.requestType;
        packet.Request = setup.request;
        packet.Value = setup.value;
        packet.Index = setup.index;
        packet.Length = setup.length;
        // A declared data stage with no buffer goes out as zero bytes rather
        // than letting the stack read through a null pointer.
        std::vector<std::uint8_t> zeroes;
        if (buffer == nullptr && setup.length != 0) {
            zeroes.assign(setup.length, 0);
            buffer = zeroes.data();
        }
        ULONG count = 0;
        const BOOL ok = winUsbApi().controlTransfer(asInterface(usbInterface), packet, buffer, setup.length, &count,
                                                    nullptr);
        transferred = count;
        return ok != FALSE;
    }

    bool setPipePolicy(OsHandle usbInterface, std::uint8_t pipe, PipePolicy policy, std::uint32_t valueLength,
                       const void *value) override {
        if (!usable(usbInterface) || value == nullptr) return false;
        return winUsbApi().setPipePolicy(asInterface(usbInterface), pipe, static_cast<ULONG>(policy), valueLength,
                                         const_cast<void *>(value)) != FALSE;
    }

    bool createReadSlots(unsigned count) override { return slots_.create(count); }

    bool startBulkRead(OsHandle usbInterface, std::uint8_t pipe, unsigned slot, std::uint8_t *target,
                       std::uint32_t length) override {
        if (!usable(usbInterface)) return false;
        return slots_.start(winUsbApi(), asInterface(usbInterface), asHandle(lastDevice_.load()), pipe, slot, target,
                            length);
    }

    bool waitReadSlot(unsigned slot, std::uint32_t timeoutMs) override { return slots_.wait(slot, timeoutMs); }

    ReadResult readSlotResult(unsigned slot) override { return slots_.result(slot); }

    void abortPipe(OsHandle usbInterface, std::uint8_t pipe) override {
        if (usable(usbInterface)) winUsbApi().abortPipe(asInterface(usbInterface), pipe);
    }

    bool bulkWrite(OsHandle usbInterface, std::uint8_t pipe, const std::uint8_t *data, std::uint32_t length,
                   std::uint32_t &written) override {
        written = 0;
        if (!usable(usbInterface)) return false;
        ULONG count = 0;
        const BOOL ok = winUsbApi().writePipe(asInterface(usbInterface), pipe, const_cast<std::uint8_t *>(data), length,
                                              &count, nullptr);
        written = count;
        return ok != FALSE;
    }

    void sleepMs(std::uint32_t milliseconds) override { platform::sleepMs(milliseconds); }
    std::uint64_t monotonicMs() override { return platform::monotonicMs(); }
    bool startThread(ThreadEntry entry, std::size_t stackBytes) override {
        return platform::startThread(entry, stackBytes);
    }
    void releaseSemaphore(void *semaphore) override { platform::releaseSemaphore(semaphore); }
    void showMessage(const char *text, const char *caption) override { platform::showMessage(text, caption); }

private:
    winusb::ReadSlots slots_;
    std::atomic<OsHandle> lastDevice_{INVALID_OS_HANDLE};
};

} // namespace

UsbHost &usbHost() {
    static WinUsbHost host;
    return host;
}

} // namespace korvelux
