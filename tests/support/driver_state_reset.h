// driver_state_reset.h: returns the driver state to its load values, for tests that run many driver lifetimes in one
// process.
#pragma once

#include "driver/driver_state.h"

namespace korvelux {

// The frame buffers are left as they are, and so are the backend's read slots,
// which are created once per process.
inline void resetDriverState() {
    DriverState &s = driverState();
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
    s.geometry = {};
    s.pipeTimeoutMs = 0;
    s.wideValid = false;
    s.bufferMode = 0;
    s.exposing = false;
    s.workerActive = false;
    s.abortRequested = false;
    s.userDestination = nullptr;
    s.frameSemaphore = nullptr;
    s.identificationWord = 0;
}

} // namespace korvelux
