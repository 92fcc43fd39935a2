// exposure_start.cpp: starting an exposure on the caller's thread or the exposure thread, and its frame semaphore.
#include "exposure/exposure_control.h"
#include "exposure/exposure_state.h"
#include "exposure/exposure_thread.h"
#include "exposure/exposure_worker.h"

namespace korvelux {

void exposeOnThisThread(std::uint8_t *destination) {
    if (!claimExposure(destination)) return;
    exposureWorker();
}

void exposeOnOwnThread(std::uint8_t *destination) {
    if (!claimExposure(destination)) return;
    if (!runOnExposureThread()) finishExposure();
}

bool exposureRunning() { return exposureState().exposing.load(); }

void setFrameSemaphore(void *semaphore) { exposureState().frameSemaphore = semaphore; }

} // namespace korvelux
