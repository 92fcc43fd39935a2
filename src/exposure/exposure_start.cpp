// exposure_start.cpp: starting an exposure on the caller's thread or a thread of its own, and its frame semaphore.
#include "driver/driver_state.h"
#include "exposure/exposure_control.h"
#include "exposure/exposure_worker.h"

namespace korvelux {

void exposeOnThisThread(std::uint8_t *destination) {
    if (!claimExposure(destination)) return;
    exposureWorker();
}

void exposeOnOwnThread(std::uint8_t *destination) {
    if (!claimExposure(destination)) return;
    if (!usbHost().startThread(exposureWorker, WORKER_STACK_BYTES)) finishExposure();
}

bool exposureRunning() { return driverState().exposing.load(); }

void setFrameSemaphore(void *semaphore) { driverState().frameSemaphore = semaphore; }

} // namespace korvelux
