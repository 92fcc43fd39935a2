// driver_state.cpp: storage of the driver state and the two frame buffers.
#include "driver/driver_state.h"

namespace korvelux {

namespace {
DriverState state;
alignas(64) std::uint8_t rawStorage[RAW_BUFFER_BYTES];
alignas(64) std::uint16_t wideStorage[WIDE_BUFFER_SAMPLES];
} // namespace

DriverState &driverState() { return state; }
std::uint8_t *rawBuffer() { return rawStorage; }
std::uint16_t *wideBuffer() { return wideStorage; }

FrameGeometry frameGeometry() {
    DriverState &s = state;
    const std::lock_guard lock(s.settingsMutex);
    return s.geometry;
}

} // namespace korvelux
