// firmware_version.cpp: the firmware version check and its message.
#include "platform/platform.h"
#include "usb/connection.h"
#include "usb/control_protocol.h"
#include "usb/usb_host.h"
#include "wire/request_codes.h"

#include <array>
#include <cstdio>

namespace korvelux {

namespace {
constexpr const char *MISMATCH_CAPTION = "KORVELUX CAMERA ERROR";
constexpr std::size_t MESSAGE_BYTES = 128;
} // namespace

bool firmwareVersionAccepted() {
    // A camera that does not answer leaves the query number as the answer.
    const int version = queryDevice(FIRMWARE_VERSION_QUERY);
    if (static_cast<std::uint32_t>(version) == FIRMWARE_VERSION) return true;
    std::array<char, MESSAGE_BYTES> errorMessage{};
    std::snprintf(errorMessage.data(), errorMessage.size(),
                  "Incompatible Camera Firmware version detected\n\n\tFound\t%d\n\tExpecting\t%d ", version,
                  static_cast<int>(FIRMWARE_VERSION));
    platform().showMessage(errorMessage.data(), MISMATCH_CAPTION);
    return false;
}

} // namespace korvelux
