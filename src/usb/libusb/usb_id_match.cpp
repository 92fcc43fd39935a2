// usb_id_match.cpp: whether a device's IDs are among those the build was configured with.
#include "usb/libusb/usb_ids.h"

namespace korvelux::libusb {

bool isConfiguredId(std::uint16_t vendor, std::uint16_t product) {
    for (const auto list : {loaderIds(), cameraIds()})
        for (const UsbId &id : list)
            if (id.vendor == vendor && id.product == product) return true;
    return false;
}

bool anyIdConfigured() { return !loaderIds().empty() || !cameraIds().empty(); }

} // namespace korvelux::libusb
