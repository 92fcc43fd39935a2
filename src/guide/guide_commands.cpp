// guide_commands.cpp: guide pulses and their cancellation; the firmware times them.
#include "driver/driver_state.h"
#include "korvelux/korvelux.h"
#include "usb/control_protocol.h"
#include "usb/request_codes.h"
#include "wire/byte_order.h"

#include <array>
#include <cstdint>

namespace {

// Durations travel in tenths of a millisecond; -1 is passed through as is.
std::uint32_t wireDuration(int duration) {
    return duration == -1 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(duration) * 10u;
}

} // namespace

extern "C" {

KORVELUX_API int KORVELUX_CALL GuideCommandXY(unsigned direction, int xDuration, int yDuration) {
    using namespace korvelux;
    if (!deviceOpen()) return 1;
    std::array<std::uint8_t, 8> info{};
    wire::storeLittleEndian32(info.data(), wireDuration(xDuration));
    wire::storeLittleEndian32(info.data() + 4, wireDuration(yDuration));
    controlOut(REQ_GUIDE, info.data(), static_cast<std::uint32_t>(info.size()), direction, 0);
    return 0;
}

KORVELUX_API int KORVELUX_CALL GuideCommand(unsigned direction, int duration) {
    return GuideCommandXY(direction, duration, duration);
}

KORVELUX_API int KORVELUX_CALL CancelGuide(int stopX, int stopY) {
    using namespace korvelux;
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

} // extern "C"
