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
    return {s.imageWidth, s.imageHeight, s.lineLength, s.frameBytes};
}

void resetDriverState() {
    DriverState &s = state;
    s.deviceHandle = INVALID_OS_HANDLE;
    s.usbInterface = INVALID_OS_HANDLE;
    s.devicePath.fill(0);
    s.bulkInPipe = 0;
    s.bulkOutPipe = 0;
    s.requestedSettings = {};
    s.appliedSettings = {};
    s.requestedGains = {};
    s.appliedGains = {};
    s.registerBlock.fill(0);
    s.imageWidth = s.imageHeight = s.lineLength = s.frameBytes = 0;
    s.wideValid = false;
    s.bufferMode = 0;
    s.exposing = false;
    s.workerActive = false;
    s.abortRequested = false;
    s.userDestination = nullptr;
    s.frameSemaphore = nullptr;
    // Slots and their events are created once per process; keep them.
    s.identificationWord = 0;
}

} // namespace korvelux
