// libusb_host.cpp: UsbHost on libusb-1.0: the camera found by its configured USB IDs, opened, and driven.
#include "platform/system_platform.h"
#include "usb/libusb/device_link.h"
#include "usb/libusb/libusb_errors.h"
#include "usb/libusb/read_slots.h"
#include "usb/libusb/usb_context.h"
#include "usb/libusb/usb_ids.h"
#include "usb/usb_host.h"

#include <libusb.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace korvelux {

namespace libusb {
namespace {

// A control request is a few bytes; a device that takes longer is dead or
// wedged, and must not hang the caller.
constexpr unsigned CONTROL_TIMEOUT_MS = 1000;
constexpr unsigned BULK_WRITE_TIMEOUT_MS = 1000;

void reportNoIdsOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::fprintf(stderr, "korvelux: no camera USB IDs were configured at build time (KORVELUX_CAMERA_IDS)\n");
        std::fflush(stderr);
    });
}

class LibusbHost final : public UsbHost {
  public:
    UsbOutcome findFirstDevicePath(std::string &path) override {
        if (!anyIdConfigured()) {
            reportNoIdsOnce();
            return UsbOutcome::NotSupported;
        }
        auto found = firstConfiguredDevicePath();
        if (!found) return UsbOutcome::NoDevice;
        path = std::move(*found);
        return UsbOutcome::Done;
    }

    UsbOutcome openDevice(const char *path, OsHandle &opened) override {
        opened = INVALID_OS_HANDLE;
        DeviceRef device = resolveDevicePath(path);
        if (!device) return UsbOutcome::NoDevice;
        libusb_device_handle *handle = nullptr;
        if (const int rc = libusb_open(device.get(), &handle); rc != LIBUSB_SUCCESS) return outcomeOf(rc);
        opened = links_.addDevice(std::make_shared<DeviceLink>(handle));
        return UsbOutcome::Done;
    }

    UsbOutcome initializeInterface(OsHandle device, OsHandle &usbInterface) override {
        auto link = links_.device(device);
        if (!link || link->gone()) return UsbOutcome::NoDevice;
        if (!link->claimInterface()) return link->gone() ? UsbOutcome::NoDevice : UsbOutcome::Other;
        usbInterface = links_.addInterface(std::move(link));
        return UsbOutcome::Done;
    }

    UsbOutcome freeInterface(OsHandle usbInterface) override {
        auto link = links_.removeInterface(usbInterface);
        if (!link) return UsbOutcome::NoDevice;
        link->markClosing();
        const bool drained = slots_.cancelAndDrain(*link, std::nullopt);
        link->releaseInterface();
        return drained ? UsbOutcome::Done : UsbOutcome::TimedOut;
    }

    UsbOutcome closeDevice(OsHandle device) override {
        auto link = links_.removeDevice(device);
        if (!link) return UsbOutcome::NoDevice;
        // Every transfer must have come back before libusb may close the
        // handle; a read still in flight would otherwise write into a buffer
        // its owner believes idle.
        link->markClosing();
        const bool drained = slots_.cancelAndDrain(*link, std::nullopt);
        link->releaseInterface();
        // The handle closes with the last holder: here, or at the end of a
        // transfer another thread is still running on it.
        return drained ? UsbOutcome::Done : UsbOutcome::TimedOut;
    }

    UsbOutcome controlTransfer(OsHandle usbInterface, const SetupPacket &setup, std::uint8_t *buffer,
                               std::uint32_t &transferred) override {
        transferred = 0;
        auto link = links_.usbInterface(usbInterface);
        if (!link || link->gone()) return UsbOutcome::NoDevice;
        // A data stage declared without a buffer still goes out as declared,
        // with zero bytes, rather than reading through a null pointer.
        std::vector<std::uint8_t> scratch;
        if (buffer == nullptr && setup.length > 0) {
            scratch.assign(setup.length, 0);
            buffer = scratch.data();
        }
        const int rc = libusb_control_transfer(link->handle(), setup.requestType, setup.request, setup.value,
                                               setup.index, buffer, setup.length, CONTROL_TIMEOUT_MS);
        if (rc < 0) {
            if (meansDeviceGone(rc)) link->markGone();
            return outcomeOf(rc);
        }
        transferred = static_cast<std::uint32_t>(rc);
        return UsbOutcome::Done;
    }

    UsbOutcome setPipePolicy(OsHandle usbInterface, std::uint8_t, PipePolicy policy, std::uint32_t valueLength,
                             const void *value) override {
        auto link = links_.usbInterface(usbInterface);
        if (!link) return UsbOutcome::NoDevice;
        if (!isPipePolicy(policy)) return UsbOutcome::NotSupported;
        if (value == nullptr) return UsbOutcome::Other;
        switch (policy) {
        case PipePolicy::TransferTimeout: {
            if (valueLength != sizeof(std::uint32_t)) return UsbOutcome::Other;
            std::uint32_t milliseconds = 0;
            std::memcpy(&milliseconds, value, sizeof milliseconds);
            link->setBulkTimeout(milliseconds);
            return UsbOutcome::Done;
        }
        case PipePolicy::AutoFlush:
        case PipePolicy::RawIo:
            // libusb hands every transfer straight to the kernel and keeps no
            // partial packets: these have nothing to change here.
            return UsbOutcome::Done;
        }
        return UsbOutcome::NotSupported;
    }

    UsbOutcome createReadSlots(unsigned count) override {
        return slots_.create(count) ? UsbOutcome::Done : UsbOutcome::Other;
    }

    UsbOutcome startBulkRead(OsHandle usbInterface, std::uint8_t pipe, unsigned slot, std::uint8_t *target,
                             std::uint32_t length) override {
        auto link = links_.usbInterface(usbInterface);
        // libusb would submit it and read from an OUT endpoint's address as the device takes it.
        if (link && !link->gone() && !isInPipe(pipe)) return UsbOutcome::NotSupported;
        return slots_.start(link, pipe, slot, target, length);
    }

    UsbOutcome waitReadSlot(unsigned slot, std::uint32_t timeoutMs) override { return slots_.wait(slot, timeoutMs); }

    ReadResult readSlotResult(unsigned slot) override { return slots_.result(slot); }

    UsbOutcome abortPipe(OsHandle usbInterface, std::uint8_t pipe) override {
        auto link = links_.usbInterface(usbInterface);
        if (!link) return UsbOutcome::NoDevice;
        return slots_.cancelAndDrain(*link, pipe) ? UsbOutcome::Done : UsbOutcome::TimedOut;
    }

    UsbOutcome bulkWrite(OsHandle usbInterface, std::uint8_t pipe, const std::uint8_t *data, std::uint32_t length,
                         std::uint32_t &written) override {
        written = 0;
        auto link = links_.usbInterface(usbInterface);
        if (!link || link->gone()) return UsbOutcome::NoDevice;
        if (isInPipe(pipe)) return UsbOutcome::NotSupported;
        if (data == nullptr && length > 0) return UsbOutcome::Other;
        std::vector<std::uint8_t> copy(data, data + length); // libusb takes a mutable buffer
        int sent = 0;
        const int rc = libusb_bulk_transfer(link->handle(), pipe, copy.data(), static_cast<int>(length), &sent,
                                            BULK_WRITE_TIMEOUT_MS);
        written = static_cast<std::uint32_t>(sent > 0 ? sent : 0);
        if (meansDeviceGone(rc)) link->markGone();
        return outcomeOf(rc);
    }

  private:
    LinkRegistry links_;
    ReadSlots slots_;
};

} // namespace
} // namespace libusb

UsbHost &usbHost() {
    // Never destroyed: a detached exposure thread may still use it while the
    // process exits.
    static auto *const host = new libusb::LibusbHost;
    return *host;
}

Platform &platform() { return systemPlatform(); }

} // namespace korvelux
