// program_camera.cpp: sends the settings to the camera when they changed.
#include "camera/program_camera.h"

#include "camera/camera_state.h"
#include "camera/register_block.h"
#include "platform/platform.h"
#include "usb/control_protocol.h"
#include "usb/device_handles.h"
#include "wire/request_codes.h"

#include <cstring>
#include <mutex>

namespace {
constexpr std::uint32_t SETTLE_MS = 200;
constexpr std::uint32_t EXTRA_SETTLE_MS = 1000;
} // namespace

namespace korvelux {

ProgramOutcome programCamera(int settle) {
    CameraState &camera = cameraState();
    if (!deviceOpen()) return ProgramOutcome::NoDevice;
    // A programming that runs on another thread ends (sends and waits
    // included) before this one compares: afterwards the camera holds the
    // block that the geometry describes.
    const std::lock_guard programming(camera.programMutex);
    CaptureSettings settings{};
    GainCodes gains{};
    {
        const std::lock_guard lock(camera.settingsMutex);
        if (std::memcmp(&camera.requestedSettings, &camera.appliedSettings, sizeof(CaptureSettings)) == 0 &&
            std::memcmp(&camera.requestedGains, &camera.appliedGains, sizeof(GainCodes)) == 0)
            return ProgramOutcome::Unchanged;
        // The sensor needs longer to settle after a change of binning mode.
        if (camera.appliedSettings.binning != camera.requestedSettings.binning) settle = 1;
        settings = camera.requestedSettings;
        gains = camera.requestedGains;
    }
    const Programming p = computeProgramming(settings, gains);

    // The camera takes the value from the index; the declared one-byte data
    // stage gets a real byte so that no host stack reads from nowhere.
    std::uint8_t highVolumeData = 0;
    controlOut(REQ_HIGH_VOLUME, &highVolumeData, 1, settings.highVolume, 0);
    wire::RegisterBlock block = p.block;
    // A camera that did not take the block keeps its old window and timing:
    // the applied settings and the geometry stay those of the old block, so
    // that the next programming sends this one again.
    if (controlOut(REQ_PROGRAM, block.data(), static_cast<std::uint32_t>(block.size()), 0, 0) != 0)
        return ProgramOutcome::Failed;
    {
        const std::lock_guard lock(camera.settingsMutex);
        camera.appliedSettings = settings;
        camera.appliedGains = gains;
        camera.geometry = p.geometry;
        camera.pipeTimeoutMs = p.pipeTimeoutMs;
        camera.registerBlock = p.block;
    }

    platform().sleepMs(SETTLE_MS);
    if (settle != 0) platform().sleepMs(EXTRA_SETTLE_MS);

    const std::uint32_t timeoutMs = p.pipeTimeoutMs;
    usbHost().setPipePolicy(deviceHandles().usbInterface.load(), BULK_IN_PIPE, PipePolicy::TransferTimeout,
                            sizeof(timeoutMs), &timeoutMs);
    return ProgramOutcome::Sent;
}

} // namespace korvelux
