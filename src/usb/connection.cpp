// connection.cpp: the connection entry points openUSB, checkdevice and closeUSB.
#include "usb/connection.h"

#include "camera/capture_settings.h"
#include "driver/driver_state.h"
#include "exposure/exposure_control.h"
#include "korvelux/korvelux.h"

extern "C" {

KORVELUX_API int KORVELUX_CALL openUSB(int) {
    using namespace korvelux;
    _staticCall();
    closeUSB();
    openFirstCamera();
    if (!deviceOpen()) return 0;
    if (!firmwareVersionAccepted()) {
        closeDevice();
        return 0;
    }
    // The defaults leave nothing taken as applied, so the first programming
    // always sends them, and settles.
    setDefaults();
    ProgramCamera(1);
    return 1;
}

KORVELUX_API int KORVELUX_CALL checkdevice(int) {
    using namespace korvelux;
    _staticCall();
    if (deviceOpen()) {
        // Reopening would lose the open camera's handles, and closing it would
        // pull it from under the host: ask the open camera instead.
        DeviceInfo info{};
        return readDeviceInfo(info) ? 1 : 0;
    }
    openFirstCamera();
    if (!deviceOpen()) return 0;
    closeDevice();
    return 1;
}

KORVELUX_API void KORVELUX_CALL closeUSB(void) {
    using namespace korvelux;
    endExposureForClose();
    closeDevice();
    driverState().identificationWord = 0;
}

} // extern "C"
