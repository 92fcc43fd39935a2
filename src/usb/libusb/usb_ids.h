// usb_ids.h: the USB vendor and product IDs this build looks for.
#pragma once

#include <cstdint>
#include <span>

namespace korvelux::libusb {

struct UsbId {
    std::uint16_t vendor;
    std::uint16_t product;
};

// The controller before its firmware runs, and the camera after; both come
// from the build settings KORVELUX_LOADER_IDS and KORVELUX_CAMERA_IDS.
std::span<const UsbId> loaderIds();
std::span<const UsbId> cameraIds();

bool isConfiguredId(std::uint16_t vendor, std::uint16_t product);
bool anyIdConfigured();

} // namespace korvelux::libusb
