// connection.cpp: opening the camera with its checks and defaults, asking for it, and closing it.
#include "driver/camera_connection.h"

#include "camera/capture_settings.h"
#include "camera/program_camera.h"
#include "driver/identity.h"
#include "exposure/exposure_control.h"
#include "usb/connection.h"
#include "usb/device_handles.h"

namespace korvelux {

bool openConnection() {
    closeConnection();
    openFirstCamera();
    if (!deviceOpen()) return false;
    if (!firmwareVersionAccepted()) {
        releaseDeviceHandles();
        return false;
    }
    // The defaults leave nothing taken as applied, so the first programming
    // always sends them, and settles.
    setDefaults();
    programCamera(1);
    return true;
}

void openWithoutChecks() {
    // Opening over an open camera would lose its handles; it stays as it is.
    if (deviceOpen()) return;
    openFirstCamera();
}

bool cameraPresent() {
    if (deviceOpen()) {
        // Reopening would lose the open camera's handles, and closing it would
        // pull it from under the host: ask the open camera instead.
        DeviceInfo info{};
        return readDeviceInfo(info);
    }
    openFirstCamera();
    if (!deviceOpen()) return false;
    releaseDeviceHandles();
    return true;
}

void closeConnection() {
    endExposureForClose();
    releaseDeviceHandles();
    setIdentificationWord(0);
}

} // namespace korvelux
