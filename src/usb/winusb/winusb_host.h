// winusb_host.h: UsbHost on SetupAPI and WinUSB, for korvelux.dll.
#pragma once

#include "usb/usb_host.h"
#include "usb/winusb/read_slots.h"
#include "usb/winusb/winusb_api.h"

#include <atomic>

namespace korvelux::winusb {

// Every operation goes through the given entry-point table: the one bound
// from the system's DLLs in the library, a scripted one in tests.
class WinUsbHost final : public UsbHost {
  public:
    explicit WinUsbHost(const WinUsbApi &api) : api_(api) {}

    UsbOutcome findFirstDevicePath(std::string &path) override;
    UsbOutcome openDevice(const char *path, OsHandle &device) override;
    UsbOutcome initializeInterface(OsHandle device, OsHandle &usbInterface) override;
    UsbOutcome freeInterface(OsHandle usbInterface) override;
    UsbOutcome closeDevice(OsHandle device) override;
    UsbOutcome controlTransfer(OsHandle usbInterface, const SetupPacket &setup, std::uint8_t *buffer,
                               std::uint32_t &transferred) override;
    UsbOutcome setPipePolicy(OsHandle usbInterface, std::uint8_t pipe, PipePolicy policy, std::uint32_t valueLength,
                             const void *value) override;
    UsbOutcome createReadSlots(unsigned count) override;
    UsbOutcome startBulkRead(OsHandle usbInterface, std::uint8_t pipe, unsigned slot, std::uint8_t *target,
                             std::uint32_t length) override;
    UsbOutcome waitReadSlot(unsigned slot, std::uint32_t timeoutMs) override;
    ReadResult readSlotResult(unsigned slot) override;
    UsbOutcome abortPipe(OsHandle usbInterface, std::uint8_t pipe) override;
    UsbOutcome bulkWrite(OsHandle usbInterface, std::uint8_t pipe, const std::uint8_t *data, std::uint32_t length,
                         std::uint32_t &written) override;

  private:
    bool usable(OsHandle usbInterface) const { return api_.winUsbReady && usbInterface != INVALID_OS_HANDLE; }
    // Why an interface handle cannot be used: no WinUSB on this system, or no handle.
    UsbOutcome unusable() const { return api_.winUsbReady ? UsbOutcome::NoDevice : UsbOutcome::NotSupported; }

    const WinUsbApi &api_;
    ReadSlots slots_;
    // The device the interface was obtained from: completed reads are looked up on it.
    std::atomic<OsHandle> lastDevice_{INVALID_OS_HANDLE};
};

} // namespace korvelux::winusb
