// device_link.h: one open camera (a libusb device handle and its claimed interface), and the OsHandles naming it.
#pragma once

#include "usb/usb_host.h"

#include <libusb.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace korvelux::libusb {

// Owns the libusb handle: it is closed when the last user lets go, so a
// transfer running on another thread never outlives the handle it uses.
class DeviceLink {
  public:
    explicit DeviceLink(libusb_device_handle *handle);
    ~DeviceLink();
    DeviceLink(const DeviceLink &) = delete;
    DeviceLink &operator=(const DeviceLink &) = delete;

    libusb_device_handle *handle() const { return handle_; }

    // Claims interface 0, detaching a kernel driver that holds it (and
    // giving it back on release).
    bool claimInterface();
    void releaseInterface();

    // The device left the bus: every further transfer fails at once.
    void markGone() { gone_ = true; }
    bool gone() const { return gone_.load(); }

    // Closing has begun: no new bulk reads may start.
    void markClosing() { closing_ = true; }
    bool closing() const { return closing_.load(); }

    // The bulk reads' time-out; 0 waits without limit, as libusb has it.
    void setBulkTimeout(std::uint32_t milliseconds) { bulkTimeoutMs_ = milliseconds; }
    std::uint32_t bulkTimeout() const { return bulkTimeoutMs_.load(); }

  private:
    libusb_device_handle *const handle_;
    std::mutex claimMutex_;
    bool claimed_ = false;
    std::atomic<bool> gone_{false};
    std::atomic<bool> closing_{false};
    std::atomic<std::uint32_t> bulkTimeoutMs_{0};
};

// The OsHandles the core holds: numbers never reused, so a stale handle
// (of a closed device, or one that left the bus) finds nothing instead of
// touching freed memory.
class LinkRegistry {
  public:
    OsHandle addDevice(std::shared_ptr<DeviceLink> link);
    OsHandle addInterface(std::shared_ptr<DeviceLink> link);
    std::shared_ptr<DeviceLink> device(OsHandle handle) const;
    std::shared_ptr<DeviceLink> usbInterface(OsHandle handle) const;
    // Forgets the device handle and every interface handle of its link.
    std::shared_ptr<DeviceLink> removeDevice(OsHandle handle);
    std::shared_ptr<DeviceLink> removeInterface(OsHandle handle);

  private:
    struct Entry {
        std::shared_ptr<DeviceLink> link;
        bool isInterface;
    };
    OsHandle add(std::shared_ptr<DeviceLink> link, bool isInterface);
    std::shared_ptr<DeviceLink> find(OsHandle handle, bool isInterface) const;

    mutable std::mutex mutex_;
    std::map<OsHandle, Entry> entries_;
    OsHandle next_ = 1;
};

} // namespace korvelux::libusb
