// camera_state.cpp: storage of the capture settings and the frame geometry.
#include "camera/camera_state.h"

namespace korvelux {

namespace {
CameraState state;
} // namespace

CameraState &cameraState() { return state; }

FrameGeometry frameGeometry() {
    const std::lock_guard lock(state.settingsMutex);
    return state.geometry;
}

} // namespace korvelux
