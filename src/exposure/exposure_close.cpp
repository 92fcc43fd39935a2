// exposure_close.cpp: stopping a running exposure before the device is released.
#include "driver/driver_state.h"
#include "exposure/exposure_control.h"
#include "korvelux/korvelux.h"
#include "usb/request_codes.h"

namespace korvelux {

namespace {
constexpr std::uint32_t ABORT_SETTLE_MS = 500;
}

void endExposureForClose() {
    DriverState &s = driverState();
    if (!s.exposing.load()) return;
    UsbHost &host = usbHost();
    // Tell the camera first and give it time to drop the frame.
    CancelExposure();
    host.sleepMs(ABORT_SETTLE_MS);
    // Then make sure no worker still reads from the device or writes into the
    // caller's buffer once the handles are gone.
    s.abortRequested = true;
    host.abortPipe(s.usbInterface.load(), BULK_IN_PIPE);
    s.workerActive.wait(true);
    s.abortRequested = false;
    s.exposing = false;
}

} // namespace korvelux
