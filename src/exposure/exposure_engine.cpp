// exposure_engine.cpp: placeholder until the exposure engine lands.
#include "driver/driver_state.h"
#include "exposure/exposure_control.h"
#include "korvelux/korvelux.h"

namespace korvelux {
void endExposureForClose() {
    DriverState &s = driverState();
    // With no exposure running, neither the cancel nor the half-second sleep happens.
    if (!s.exposing.load()) return;
    CancelExposure();
    usbHost().sleepMs(500);
    // Cleared last, so isExposing keeps returning 1 through the whole wait.
    s.exposing = false;
}
} // namespace korvelux

extern "C" {
KORVELUX_API void KORVELUX_CALL Exposure(unsigned char *) {}
KORVELUX_API void KORVELUX_CALL ThreadedExposure(unsigned char *) {}
KORVELUX_API int KORVELUX_CALL isExposing(void) { return korvelux::driverState().exposing.load() ? 1 : 0; }
// Hands back the semaphore just stored, not the one it replaces.
KORVELUX_API korvelux_semaphore KORVELUX_CALL ExposureSemaphore(korvelux_semaphore semaphore) {
    korvelux::driverState().frameSemaphore = semaphore;
    return semaphore;
}
}
