// program_camera.cpp: sends the settings to the camera when they changed.
#include "camera/program_camera.h"

#include "camera/register_block.h"
#include "driver/driver_state.h"
#include "usb/control_protocol.h"
#include "usb/request_codes.h"

#include <cstring>
#include <mutex>

namespace {
constexpr std::uint32_t SETTLE_MS = 200;
constexpr std::uint32_t EXTRA_SETTLE_MS = 1000;
} // namespace

namespace korvelux {

ProgramOutcome programCamera(int settle) {
    if (!deviceOpen()) return ProgramOutcome::NoDevice;
    DriverState &s = driverState();
    // A programming that runs on another thread ends (sends and waits
    // included) before this one compares: afterwards the camera holds the
    // block that the geometry describes.
    const std::lock_guard programming(s.programMutex);
    CaptureSettings settings{};
    GainCodes gains{};
    {
        const std::lock_guard lock(s.settingsMutex);
        if (std::memcmp(&s.requestedSettings, &s.appliedSettings, sizeof(CaptureSettings)) == 0 &&
            std::memcmp(&s.requestedGains, &s.appliedGains, sizeof(GainCodes)) == 0)
            return ProgramOutcome::Unchanged;
        // The sensor needs longer to settle after a change of binning mode.
        if (s.appliedSettings.binning != s.requestedSettings.binning) settle = 1;
        settings = s.requestedSettings;
        gains = s.requestedGains;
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
        const std::lock_guard lock(s.settingsMutex);
        s.appliedSettings = settings;
        s.appliedGains = gains;
        s.geometry = p.geometry;
        s.pipeTimeoutMs = p.pipeTimeoutMs;
        s.registerBlock = p.block;
    }

    UsbHost &host = usbHost();
    host.sleepMs(SETTLE_MS);
    if (settle != 0) host.sleepMs(EXTRA_SETTLE_MS);

    const std::uint32_t timeoutMs = p.pipeTimeoutMs;
    host.setPipePolicy(s.usbInterface.load(), BULK_IN_PIPE, PipePolicy::TransferTimeout, sizeof(timeoutMs), &timeoutMs);
    return ProgramOutcome::Sent;
}

} // namespace korvelux
