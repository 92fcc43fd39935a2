// session_driver.cpp: opening the camera with the reason when it cannot be used, programming and closing it.
#include "session_driver.h"

#include "korvelux/client/error.h"
#include "korvelux/client/frame.h"

#include <string>

namespace korvelux::client {

namespace {

// The driver refused the camera's firmware and says no more. Opened without the version check, the firmware
// tells whether it runs another version or does not answer the question at all; the driver's own message shows
// an unanswered query as "Found 99", the query's own number.
std::string firmwareRefusal(const EntryPoints &e) {
    e.OpenDevice();
    const int version = e.DEBUG(KORVELUX_QUERY_FIRMWARE_VERSION);
    e.closeUSB();
    const std::string refused = "the camera was found but could not be used: its firmware ";
    if (version == KORVELUX_QUERY_FIRMWARE_VERSION || version == -1)
        return refused + "did not answer the version query";
    return refused + "version is not the one this driver accepts (it reports " + std::to_string(version) + ")";
}

} // namespace

void openDriver(const EntryPoints &e, FrameSemaphore &semaphore) {
    if (e.openUSB(0) != 1) {
        // openUSB does not say why it failed; a camera that can be opened but was refused runs firmware this
        // driver does not accept (the driver has shown its own message about it).
        if (e.checkdevice(0) == 1) throw Error(ErrorKind::FirmwareRejected, firmwareRefusal(e));
        throw Error(ErrorKind::NoCamera, "no camera found (is it plugged in, and may this user open it?)");
    }
    e.ExposureSemaphore(semaphore.get());
}

void closeDriver(const EntryPoints &e) {
    // Unregistered first, so the driver's thread no longer releases it once the camera is closed.
    e.ExposureSemaphore(nullptr);
    e.closeUSB();
}

void recordSettings(const EntryPoints &e, const Settings &s) {
    const Window w = readoutFor(s.window, s.binning).window;
    e.SetFrame(w.x, w.y, w.width, w.height);
    e.SetBinning(s.binning);
    e.SetExpoTime(s.exposureMs);
    e.SetGainPCT(s.gainPercent[0], s.gainPercent[1], s.gainPercent[2]);
    // The driver's default blanking is what SetVBLANK(0) gives, so an empty setting also undoes an earlier one.
    e.SetVBLANK(s.vblank.value_or(0));
}

void programSettings(const EntryPoints &e, const Settings &s) {
    recordSettings(e, s);
    e.ProgramCamera(0);
}

} // namespace korvelux::client
