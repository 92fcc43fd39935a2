// usb_context.cpp: the libusb context, device enumeration and device paths.
#include "usb/libusb/usb_context.h"

#include "usb/libusb/usb_ids.h"

#include <cstdio>
#include <cstring>

namespace korvelux::libusb {

namespace {

// Names a USB device by its bus number and address, and turns such a name back into a referenced
// device. Both directions walk a fresh device list from the one shared context and accept only
// devices that pass isConfiguredId. Without a context the list stays empty, so lookups find
// nothing and handleEvents returns at once.
constexpr const char *PATH_PREFIX = "usb:";

struct DeviceList {
    libusb_device **devices = nullptr;
    ssize_t count = 0;
    explicit DeviceList(libusb_context *context) {
        count = context != nullptr ? libusb_get_device_list(context, &devices) : 0;
        // libusb reports a failed listing as a negative count; as zero it makes the loops over the
        // list run no rounds.
        if (count < 0) count = 0;
    }
    ~DeviceList() {
        // The 1 also drops the list's reference on each device, so a device that must outlive the
        // list needs a reference of its own.
        if (devices != nullptr) libusb_free_device_list(devices, 1);
    }
    DeviceList(const DeviceList &) = delete;
    DeviceList &operator=(const DeviceList &) = delete;
};

bool hasConfiguredId(libusb_device *device) {
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS) return false;
    return isConfiguredId(descriptor.idVendor, descriptor.idProduct);
}

std::string pathOf(libusb_device *device) {
    char path[32];
    // Zero-padded to three digits: bus 1, address 5 gives "usb:001:005".
    std::snprintf(path, sizeof path, "%s%03u:%03u", PATH_PREFIX, libusb_get_bus_number(device),
                  libusb_get_device_address(device));
    return path;
}

// Parses "usb:BUS:ADDRESS" strictly: anything else names no device.
bool parsePath(const char *path, unsigned &bus, unsigned &address) {
    if (path == nullptr || std::strncmp(path, PATH_PREFIX, std::strlen(PATH_PREFIX)) != 0) return false;
    int consumed = 0;
    // %n is not counted in the return value, so 2 means both numbers were read. It stores where
    // scanning stopped, which lets the next line refuse trailing text such as the x in
    // "usb:001:005x".
    if (std::sscanf(path + std::strlen(PATH_PREFIX), "%3u:%3u%n", &bus, &address, &consumed) != 2) return false;
    return path[std::strlen(PATH_PREFIX) + static_cast<std::size_t>(consumed)] == '\0' && bus <= 255 && address <= 255;
}

} // namespace

libusb_context *usbContext() {
    // Initialised once even when threads race here; a failed libusb_init is kept as null too and
    // not tried again.
    static libusb_context *const context = [] {
        libusb_context *created = nullptr;
        return libusb_init(&created) == LIBUSB_SUCCESS ? created : nullptr;
    }();
    return context;
}

std::optional<std::string> firstConfiguredDevicePath() {
    DeviceList list(usbContext());
    for (ssize_t i = 0; i < list.count; ++i)
        if (hasConfiguredId(list.devices[i])) return pathOf(list.devices[i]);
    return std::nullopt;
}

DeviceRef resolveDevicePath(const char *path) {
    unsigned bus = 0, address = 0;
    if (!parsePath(path, bus, address)) return nullptr;
    DeviceList list(usbContext());
    for (ssize_t i = 0; i < list.count; ++i) {
        libusb_device *device = list.devices[i];
        // The extra reference is taken while the list still holds its own, and DeviceRef gives it
        // back later.
        if (libusb_get_bus_number(device) == bus && libusb_get_device_address(device) == address &&
            hasConfiguredId(device))
            return DeviceRef(libusb_ref_device(device));
    }
    return nullptr;
}

} // namespace korvelux::libusb

namespace korvelux::libusb {

void handleEvents(unsigned maxMs, int *completed) {
    libusb_context *context = usbContext();
    if (context == nullptr) return;
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(maxMs / 1000);
    // tv_usec must stay below one million, hence the split: 1500 ms becomes 1 s and 500000 us.
    tv.tv_usec = static_cast<suseconds_t>((maxMs % 1000) * 1000);
    // libusb checks completed itself before it blocks, so a transfer finished by another thread
    // just beforehand does not cost the full wait.
    libusb_handle_events_timeout_completed(context, &tv, completed);
}

} // namespace korvelux::libusb
