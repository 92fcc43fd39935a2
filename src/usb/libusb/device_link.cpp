// device_link.cpp: claiming and releasing the camera's interface, and the handle registry.
#include "usb/libusb/device_link.h"

#include <vector>

namespace korvelux::libusb {

namespace {
constexpr int CAMERA_INTERFACE = 0;
}

DeviceLink::DeviceLink(libusb_device_handle *handle) : handle_(handle) {}

// Runs when the last shared_ptr to the link goes. The interface is given back first, because that
// call still needs the open handle.
DeviceLink::~DeviceLink() {
    releaseInterface();
    libusb_close(handle_);
}

bool DeviceLink::claimInterface() {
    std::lock_guard lock(claimMutex_);
    // A repeated claim succeeds without asking libusb. Claims are not counted, so a single release
    // undoes them all.
    if (claimed_) return true;
    // Not every platform can detach a kernel driver; claiming tells.
    libusb_set_auto_detach_kernel_driver(handle_, 1);
    const int rc = libusb_claim_interface(handle_, CAMERA_INTERFACE);
    if (rc == LIBUSB_ERROR_NO_DEVICE) markGone();
    claimed_ = rc == LIBUSB_SUCCESS;
    return claimed_;
}

void DeviceLink::releaseInterface() {
    std::lock_guard lock(claimMutex_);
    if (!claimed_) return;
    // Cleared even when the device is gone, so a later call, such as the destructor's after
    // closeDevice, returns at the check above.
    claimed_ = false;
    if (!gone()) libusb_release_interface(handle_, CAMERA_INTERFACE);
}

OsHandle LinkRegistry::add(std::shared_ptr<DeviceLink> link, bool isInterface) {
    std::lock_guard lock(mutex_);
    // Devices and interfaces draw from one sequence: the first device gets 1 and its interface 2.
    const OsHandle handle = next_++;
    entries_.emplace(handle, Entry{std::move(link), isInterface});
    return handle;
}

OsHandle LinkRegistry::addDevice(std::shared_ptr<DeviceLink> link) { return add(std::move(link), false); }
OsHandle LinkRegistry::addInterface(std::shared_ptr<DeviceLink> link) { return add(std::move(link), true); }

std::shared_ptr<DeviceLink> LinkRegistry::find(OsHandle handle, bool isInterface) const {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(handle);
    // A handle of the other kind counts as unknown: an interface handle never finds a device.
    if (it == entries_.end() || it->second.isInterface != isInterface) return nullptr;
    return it->second.link;
}

std::shared_ptr<DeviceLink> LinkRegistry::device(OsHandle handle) const { return find(handle, false); }
std::shared_ptr<DeviceLink> LinkRegistry::usbInterface(OsHandle handle) const { return find(handle, true); }

std::shared_ptr<DeviceLink> LinkRegistry::removeDevice(OsHandle handle) {
    std::shared_ptr<DeviceLink> link;
    // Locals are destroyed in reverse order, so being declared before the lock lets these
    // references go after it.
    std::vector<std::shared_ptr<DeviceLink>> dropped; // released after unlocking
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(handle);
    if (it == entries_.end() || it->second.isInterface) return nullptr;
    // Copied, not moved: the loop below compares each entry with it, this one included.
    link = it->second.link;
    for (auto e = entries_.begin(); e != entries_.end();) {
        if (e->second.link == link) {
            dropped.push_back(std::move(e->second.link));
            e = entries_.erase(e);
        } else {
            ++e;
        }
    }
    return link;
}

std::shared_ptr<DeviceLink> LinkRegistry::removeInterface(OsHandle handle) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(handle);
    if (it == entries_.end() || !it->second.isInterface) return nullptr;
    // Moved out before the erase, so the caller receives this entry's reference. The device's own
    // entry stays.
    std::shared_ptr<DeviceLink> link = std::move(it->second.link);
    entries_.erase(it);
    return link;
}

} // namespace korvelux::libusb
