// exposure_close.cpp: stopping a running exposure, on a cancel and before the device is released, and its thread.
#include "exposure/exposure_control.h"
#include "exposure/exposure_state.h"
#include "exposure/exposure_thread.h"
#include "platform/platform.h"
#include "usb/control_protocol.h"
#include "usb/device_handles.h"
#include "wire/request_codes.h"

#include <chrono>
#include <thread>

namespace korvelux {

namespace {
constexpr std::uint32_t ABORT_SETTLE_MS = 500;
constexpr std::chrono::milliseconds WORKER_POLL{1};
} // namespace

void cancelExposure() {
    ExposureState &exposure = exposureState();
    if (!deviceOpen()) return;
    // Marked before the abort byte goes out: the reads it ends short must not
    // be taken for a damaged frame and reissued, which would start a new
    // exposure on the camera and wait it out.
    if (exposure.exposing.load()) exposure.abortRequested = true;
    writeAbortByte();
}

namespace {
void stopExposureForClose() {
    ExposureState &exposure = exposureState();
    if (!exposure.exposing.load()) return;
    UsbHost &host = usbHost();
    // Tell the camera first and give it time to drop the frame.
    exposure.abortRequested = true;
    cancelExposure();
    platform().sleepMs(ABORT_SETTLE_MS);
    // Then make sure no worker still reads from the device or writes into the
    // caller's buffer once the handles are gone.
    host.abortPipe(deviceHandles().usbInterface.load(), BULK_IN_PIPE);
    // Polled rather than std::atomic::wait: where the standard library builds
    // that wait on a condition variable (libstdc++ 12 on Windows) it can miss
    // the worker's notification and sleep for ever.
    while (exposure.workerActive.load())
        std::this_thread::sleep_for(WORKER_POLL);
    exposure.abortRequested = false;
    exposure.exposing = false;
}
} // namespace

void endExposureForClose() {
    stopExposureForClose();
    // The thread sleeps between exposures; a closed camera keeps none.
    endExposureThread();
}

} // namespace korvelux
