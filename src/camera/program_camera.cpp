// program_camera.cpp: sends the settings to the camera when they changed.
#include "camera/register_block.h"
#include "driver/driver_state.h"
#include "korvelux/korvelux.h"
#include "usb/control_protocol.h"
#include "usb/request_codes.h"

#include <cstring>
#include <mutex>

namespace {
constexpr std::uint32_t SETTLE_MS = 200;
constexpr std::uint32_t EXTRA_SETTLE_MS = 1000;
} // namespace

extern "C" KORVELUX_API int KORVELUX_CALL ProgramCamera(int settle) {
    using namespace korvelux;
    if (!deviceOpen()) return 1;
    DriverState &s = driverState();
    // A programming that runs on another thread ends (sends and waits
    // included) before this one compares: afterwards the camera holds the
    // block that the geometry describes.
    const std::lock_guard programming(s.programMutex);
    Programming p;
    std::uint32_t highVolume = 0;
    {
        const std::lock_guard settings(s.settingsMutex);
        if (std::memcmp(&s.requestedSettings, &s.appliedSettings, sizeof(CaptureSettings)) == 0 &&
            std::memcmp(&s.requestedGains, &s.appliedGains, sizeof(GainCodes)) == 0)
            return 0;
        // The sensor needs longer to settle after a change of binning mode.
        if (s.appliedSettings.binning != s.requestedSettings.binning) settle = 1;

        // Taken as applied before sending: a failed send is not retried until a
        // setter changes something.
        std::memcpy(&s.appliedSettings, &s.requestedSettings, sizeof(CaptureSettings));
        std::memcpy(&s.appliedGains, &s.requestedGains, sizeof(GainCodes));

        p = computeProgramming(s.appliedSettings, s.appliedGains);
        s.imageWidth = p.geometry.imageWidth;
        s.imageHeight = p.geometry.imageHeight;
        s.lineLength = p.geometry.lineLength;
        s.frameBytes = p.geometry.frameBytes;
        s.registerBlock = p.block;
        highVolume = s.appliedSettings.highVolume;
    }

    // The camera takes the value from the index; the declared one-byte data
    // stage gets a real byte so that no host stack reads from nowhere.
    std::uint8_t highVolumeData = 0;
    controlOut(REQ_HIGH_VOLUME, &highVolumeData, 1, highVolume, 0);
    controlOut(REQ_PROGRAM, p.block.data(), static_cast<std::uint32_t>(p.block.size()), 0, 0);

    UsbHost &host = usbHost();
    host.sleepMs(SETTLE_MS);
    if (settle != 0) host.sleepMs(EXTRA_SETTLE_MS);

    const std::uint32_t timeoutMs = p.pipeTimeoutMs;
    host.setPipePolicy(s.usbInterface.load(), BULK_IN_PIPE, PipePolicy::TransferTimeout, sizeof(timeoutMs), &timeoutMs);
    return 1;
}
