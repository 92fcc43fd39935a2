// control_protocol.cpp: control transfers, the device query and the abort byte.
#include "usb/control_protocol.h"

#include "usb/device_handles.h"
#include "wire/byte_order.h"
#include "wire/request_codes.h"

#include <array>

namespace korvelux {

int controlTransfer(std::uint8_t requestType, std::uint8_t request, std::uint8_t *buffer, std::uint32_t length,
                    std::uint32_t index, std::uint32_t value) {
    SetupPacket setup;
    setup.requestType = requestType;
    setup.request = request;
    setup.value = static_cast<std::uint16_t>(value);
    setup.index = static_cast<std::uint16_t>(index);
    setup.length = static_cast<std::uint16_t>(length);
    std::uint32_t transferred = 0; // received and not used: no caller looks at it
    const UsbOutcome outcome =
        usbHost().controlTransfer(deviceHandles().usbInterface.load(), setup, buffer, transferred);
    return outcome == UsbOutcome::Done ? 0 : 1;
}

int controlOut(std::uint8_t request, std::uint8_t *buffer, std::uint32_t length, std::uint32_t index,
               std::uint32_t value) {
    return controlTransfer(REQUEST_TYPE_VENDOR_OUT, request, buffer, length, index, value);
}

int controlIn(std::uint8_t request, std::uint8_t *buffer, std::uint32_t length, std::uint32_t index,
              std::uint32_t value) {
    return controlTransfer(REQUEST_TYPE_VENDOR_IN, request, buffer, length, index, value);
}

void writeAbortByte() {
    DeviceHandles &device = deviceHandles();
    const std::uint8_t abortByte = ABORT_BYTE;
    std::uint32_t written = 0; // received and not used
    usbHost().bulkWrite(device.usbInterface.load(), device.bulkOutPipe, &abortByte, 1, written);
}

int queryDevice(int query) {
    if (!deviceOpen()) return -1;
    // The answer lands over the query itself: a failed transfer leaves the
    // query, a short reply replaces only the low-order bytes.
    const auto asked = static_cast<std::uint32_t>(query);
    std::array<std::uint8_t, 4> word{};
    wire::storeLittleEndian32(word.data(), asked);
    controlIn(REQ_QUERY, word.data(), static_cast<std::uint32_t>(word.size()), asked, 0);
    return static_cast<int>(wire::loadLittleEndian32(word.data()));
}

} // namespace korvelux
