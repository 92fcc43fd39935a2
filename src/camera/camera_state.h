// camera_state.h: the capture settings wanted and sent, and the frame geometry of the last block sent.
#pragma once

#include "camera/capture_settings.h"
#include "camera/register_block.h"

#include <cstdint>
#include <mutex>

namespace korvelux {

struct CameraState {
    // The setters and the programming step may run on a caller's thread while
    // the exposure thread programs the camera and reads the frame geometry:
    // settingsMutex guards the settings, the register block and the geometry.
    // programMutex lets one programming (its sends and waits) finish before
    // another starts, so that no frame is read while a block is on its way.
    // Lock order: programMutex before settingsMutex.
    std::mutex settingsMutex;
    std::mutex programMutex;

    // Capture settings: wanted by the caller, and last sent.
    CaptureSettings requestedSettings{};
    CaptureSettings appliedSettings{};
    GainCodes requestedGains{};
    GainCodes appliedGains{};
    wire::RegisterBlock registerBlock{};

    // Frame geometry of the last block sent, and the bulk pipe's time-out it set.
    FrameGeometry geometry;
    std::uint32_t pipeTimeoutMs = 0;
};

// The settings of the one camera of the process.
CameraState &cameraState();

// The geometry of the last block sent, all four values from the same block.
FrameGeometry frameGeometry();

} // namespace korvelux
