// exposure_start.cpp: starting an exposure on the caller's thread or a thread of its own, and its frame semaphore.
#include "exposure/exposure_control.h"
#include "exposure/exposure_state.h"
#include "exposure/exposure_worker.h"
#include "platform/platform.h"

namespace korvelux {

void exposeOnThisThread(std::uint8_t *destination) {
    if (!claimExposure(destination)) return;
    exposureWorker();
}

void exposeOnOwnThread(std::uint8_t *destination) {
    if (!claimExposure(destination)) return;
    if (!platform().startThread(exposureWorker, WORKER_STACK_BYTES)) finishExposure();
}

bool exposureRunning() { return exposureState().exposing.load(); }

void setFrameSemaphore(void *semaphore) { exposureState().frameSemaphore = semaphore; }

} // namespace korvelux
