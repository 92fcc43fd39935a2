// camera.cpp: opening and closing the camera, its settings and the guide port.
#include "camera_state.h"
#include "entry_points.h"
#include "korvelux/client/error.h"

#include <string>

namespace korvelux::client {

namespace {

// Records the settings in the driver; the next ProgramCamera or exposure sends them.
void recordSettings(const EntryPoints &e, const Settings &s) {
    e.SetFrame(s.window.x, s.window.y, s.window.width, s.window.height);
    e.SetBinning(s.binning);
    e.SetExpoTime(s.exposureMs);
    e.SetGainPCT(s.gainPercent[0], s.gainPercent[1], s.gainPercent[2]);
    // The driver's default blanking is what SetVBLANK(0) gives, so an empty setting also undoes an earlier one.
    e.SetVBLANK(s.vblank.value_or(0));
}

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

} // namespace

Camera::Camera(std::shared_ptr<Library> library) : library_(std::move(library)), state_(std::make_unique<State>()) {
    if (library_ == nullptr) throw Error(ErrorKind::LibraryMissing, "no driver library was given to open a camera");
    const EntryPoints &e = library_->entryPoints();
    openDriver(e, state_->semaphore);
    state_->open = true;
    recordSettings(e, state_->settings);
}

Camera::~Camera() {
    try {
        close();
    } catch (...) {
        // Closing reports nothing worth ending a destructor for.
    }
}

bool Camera::isOpen() const { return state_->open.load(); }

void Camera::close() {
    const std::lock_guard capture(state_->captureMutex);
    const std::unique_lock session(state_->sessionMutex);
    if (!state_->open.exchange(false)) return;
    closeDriver(library_->entryPoints());
}

void Camera::reopen() {
    const std::lock_guard capture(state_->captureMutex);
    const std::unique_lock session(state_->sessionMutex);
    const EntryPoints &e = library_->entryPoints();
    if (state_->open.exchange(false)) closeDriver(e);
    openDriver(e, state_->semaphore);
    state_->open = true;
    recordSettings(e, settings());
    e.ProgramCamera(0);
}

void Camera::apply(const Settings &settings) {
    if (const auto problem = problemWith(settings)) throw Error(ErrorKind::InvalidSetting, *problem);
    const std::lock_guard capture(state_->captureMutex);
    if (!state_->open) throw Error(ErrorKind::NotOpen, "the camera is not open");
    const EntryPoints &e = library_->entryPoints();
    recordSettings(e, settings);
    // Programming now keeps the camera's settle time out of the next exposure, so the time taken when it starts
    // is the start of the light.
    e.ProgramCamera(0);
    const std::lock_guard lock(state_->settingsMutex);
    state_->settings = settings;
}

Settings Camera::settings() const {
    const std::lock_guard lock(state_->settingsMutex);
    return state_->settings;
}

void Camera::cancel() {
    if (!state_->capturing) return;
    state_->cancelRequested = true;
    state_->semaphore.release(); // wakes the waiting capture at once
}

bool Camera::isExposing() const { return state_->open && library_->entryPoints().isExposing() != 0; }

void Camera::pulse(GuideDirection direction, unsigned ms, const GuideMapping &mapping) {
    if (ms > MAX_PULSE_MS)
        throw Error(ErrorKind::InvalidSetting, "a guide pulse of " + std::to_string(ms) +
                                                   " ms is longer than the camera can time (at most " +
                                                   std::to_string(MAX_PULSE_MS) + " ms)");
    // -1 is the camera's "no pulse" on an axis: nothing is started or changed there.
    const int duration = static_cast<int>(ms);
    const bool onX = axisOf(direction) == GuideAxis::X;
    guide(mapping.directionBits(direction), onX ? duration : -1, onX ? -1 : duration);
}

void Camera::guide(unsigned directionBits, int xMs, int yMs) {
    for (const int ms : {xMs, yMs})
        if (ms != -1 && (ms < 0 || static_cast<unsigned>(ms) > MAX_PULSE_MS))
            throw Error(ErrorKind::InvalidSetting, "a guide pulse lasts 0 to " + std::to_string(MAX_PULSE_MS) +
                                                       " ms, or -1 for none on its axis, not " + std::to_string(ms));
    const std::shared_lock session(state_->sessionMutex);
    if (!state_->open) throw Error(ErrorKind::NotOpen, "the camera is not open");
    library_->entryPoints().GuideCommandXY(directionBits, xMs, yMs);
}

void Camera::stopGuide(bool x, bool y) {
    const std::shared_lock session(state_->sessionMutex);
    if (!state_->open) throw Error(ErrorKind::NotOpen, "the camera is not open");
    library_->entryPoints().CancelGuide(x ? 1 : 0, y ? 1 : 0);
}

long Camera::firmwareVersion() const {
    const std::shared_lock session(state_->sessionMutex);
    if (!state_->open) throw Error(ErrorKind::NotOpen, "the camera is not open");
    return library_->entryPoints().DEBUG(KORVELUX_QUERY_FIRMWARE_VERSION);
}

} // namespace korvelux::client
