// guide_commands.cpp: guide pulses and their cancellation; the firmware times them.
#include "guide/guide_commands.h"

#include "usb/control_protocol.h"
#include "usb/device_handles.h"
#include "wire/byte_order.h"
#include "wire/request_codes.h"

#include <array>
#include <cstdint>

namespace korvelux {

namespace {

// Durations travel in tenths of a millisecond; -1 is passed through as is.
std::uint32_t wireDuration(int duration) {
    return duration == -1 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(duration) * 10u;
}

} // namespace

int guidePulse(std::uint32_t direction, int xDuration, int yDuration) {
    if (!deviceOpen()) return 1;
    std::array<std::uint8_t, 8> info{};
    wire::storeLittleEndian32(info.data(), wireDuration(xDuration));
    wire::storeLittleEndian32(info.data() + 4, wireDuration(yDuration));
    controlOut(REQ_GUIDE, info.data(), static_cast<std::uint32_t>(info.size()), direction, 0);
    return 0;
}

int cancelGuide(int stopX, int stopY) {
    if (!deviceOpen()) return 1;
    std::uint8_t request = 0;
    if (stopX != 0 && stopY != 0)
        request = REQ_GUIDE_STOP_BOTH;
    else if (stopX != 0)
        request = REQ_GUIDE_STOP_X;
    else if (stopY != 0)
        request = REQ_GUIDE_STOP_Y;
    else
        return 0;
    std::array<std::uint8_t, 2> ret{}; // the camera's reply is not used
    controlIn(request, ret.data(), static_cast<std::uint32_t>(ret.size()), 0, 0);
    return 0;
}

} // namespace korvelux
