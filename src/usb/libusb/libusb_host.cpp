// libusb_host.cpp: UsbHost on libusb-1.0. Until device support lands it finds no camera.
#include "usb/platform_services.h"
#include "usb/usb_host.h"

#include <libusb.h>

namespace korvelux {

namespace {

class LibusbHost final : public UsbHost {
public:
    bool findFirstDevicePath(std::string &) override { return false; }
    OsHandle openDevice(const char *) override { return INVALID_OS_HANDLE; }
    bool initializeInterface(OsHandle, OsHandle &) override { return false; }
    void freeInterface(OsHandle) override {}
    void closeDevice(OsHandle) override {}
    bool controlTransfer(OsHandle, const SetupPacket &, std::uint8_t *, std::uint32_t &transferred) override {
        transferred = 0;
        return false;
    }
    bool setPipePolicy(OsHandle, std::uint8_t, PipePolicy, std::uint32_t, const void *) override { return false; }
    bool createReadSlots(unsigned) override { return true; }
    bool startBulkRead(OsHandle, std::uint8_t, unsigned, std::uint8_t *, std::uint32_t) override { return false; }
    bool waitReadSlot(unsigned, std::uint32_t) override { return true; }
    ReadResult readSlotResult(unsigned) override { return {ReadStatus::NoDevice, 0}; }
    void abortPipe(OsHandle, std::uint8_t) override {}
    bool bulkWrite(OsHandle, std::uint8_t, const std::uint8_t *, std::uint32_t, std::uint32_t &written) override {
        written = 0;
        return false;
    }
    void sleepMs(std::uint32_t milliseconds) override { platform::sleepMs(milliseconds); }
    std::uint64_t monotonicMs() override { return platform::monotonicMs(); }
    bool startThread(ThreadEntry entry, std::size_t stackBytes) override {
        return platform::startThread(entry, stackBytes);
    }
    void releaseSemaphore(void *semaphore) override { platform::releaseSemaphore(semaphore); }
    void showMessage(const char *text, const char *caption) override { platform::showMessage(text, caption); }
};

} // namespace

UsbHost &usbHost() {
    static LibusbHost host;
    return host;
}

} // namespace korvelux
