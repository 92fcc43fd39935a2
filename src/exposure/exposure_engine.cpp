// exposure_engine.cpp: placeholder until the exposure engine lands.
#include "driver/driver_state.h"
#include "korvelux/korvelux.h"

extern "C" {
KORVELUX_API void KORVELUX_CALL Exposure(unsigned char *) {}
KORVELUX_API void KORVELUX_CALL ThreadedExposure(unsigned char *) {}
KORVELUX_API int KORVELUX_CALL isExposing(void) { return korvelux::driverState().exposing.load() ? 1 : 0; }
KORVELUX_API korvelux_semaphore KORVELUX_CALL ExposureSemaphore(korvelux_semaphore semaphore) {
    korvelux::driverState().frameSemaphore = semaphore;
    return semaphore;
}
}
