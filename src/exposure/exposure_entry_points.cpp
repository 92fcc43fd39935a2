// exposure_entry_points.cpp: Exposure, ThreadedExposure, isExposing, ExposureSemaphore and CancelExposure.
#include "driver/driver_state.h"
#include "exposure/exposure_control.h"
#include "exposure/exposure_worker.h"
#include "korvelux/korvelux.h"
#include "platform/platform.h"

extern "C" {

KORVELUX_API void KORVELUX_CALL Exposure(unsigned char *destination) {
    if (!korvelux::claimExposure(destination)) return;
    korvelux::exposureWorker();
}

KORVELUX_API void KORVELUX_CALL ThreadedExposure(unsigned char *destination) {
    using namespace korvelux;
    // A refused claim leaves the running exposure's destination as it was.
    if (!claimExposure(destination)) return;
    // If no thread starts, no worker will reach finishExposure, so the claim is given back here;
    // otherwise exposing would stay set and block later exposures.
    if (!platform().startThread(exposureWorker, WORKER_STACK_BYTES)) finishExposure();
}

KORVELUX_API int KORVELUX_CALL isExposing(void) { return korvelux::driverState().exposing.load() ? 1 : 0; }

KORVELUX_API korvelux_semaphore KORVELUX_CALL ExposureSemaphore(korvelux_semaphore semaphore) {
    // The worker loads this only once its frame is stripped, so a semaphore set during an exposure
    // is the one released.
    korvelux::driverState().frameSemaphore = semaphore;
    return semaphore;
}

KORVELUX_API void KORVELUX_CALL CancelExposure(void) { korvelux::cancelExposure(); }

} // extern "C"
