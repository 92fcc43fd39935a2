// camera.cpp: opening and closing the camera session, its settings and the guide port.
#include "camera_state.h"
#include "entry_points.h"
#include "korvelux/client/error.h"
#include "session_driver.h"
#include "stream_core.h"

#include <string>

namespace korvelux::client {

namespace {
// Opens, closes and reprograms one camera through the driver's bound entry points, and sends its
// guide pulses. The constructor opens the driver and then starts the worker thread that takes
// exposures. Applying settings and reopening hold captureMutex, so they wait for a frame in
// progress, while guide calls share sessionMutex and run beside an exposure. Guide calls test the
// open flag under that lock and throw NotOpen when it is clear.
Error notOpen() { return Error(ErrorKind::NotOpen, "the camera is not open"); }
} // namespace

Camera::Camera(std::shared_ptr<Library> library) : library_(std::move(library)), state_(std::make_unique<State>()) {
    if (library_ == nullptr) throw Error(ErrorKind::LibraryMissing, "no driver library was given to open a camera");
    openDriver(library_->entryPoints(), state_->semaphore);
    state_->open = true;
    recordSettings(library_->entryPoints(), state_->settings);
    // Started last: if opening or recording throws, no joinable thread is left behind, whose
    // destructor would end the process.
    state_->worker = std::thread([this] { runSessionWorker(*this, *state_); });
}

Camera::~Camera() {
    try {
        close();
    } catch (...) {
        // Closing reports nothing worth ending a destructor for.
    }
    {
        // Set under jobMutex so that a worker between testing its condition and going to sleep
        // cannot miss the wake-up below.
        const std::lock_guard lock(state_->jobMutex);
        state_->stopping = true;
    }
    state_->jobChanged.notify_all();
    if (state_->worker.joinable()) state_->worker.join();
    detachStreams(*state_);
}

bool Camera::isOpen() const { return state_->open.load(); }

void Camera::close() {
    // With reconnecting enabled, this flag is what makes acceptsExposures() refuse new exposures
    // once the camera is closed.
    state_->closedByHost = true;
    closeStreamsAndExposures(*state_);
    waitIdle();
    closeSession(library_->entryPoints(), *state_);
}

void Camera::reopen() {
    const std::lock_guard capture(state_->captureMutex);
    const std::unique_lock session(state_->sessionMutex);
    const EntryPoints &e = library_->entryPoints();
    // The flag is cleared before the driver is touched, so a failed openDriver() leaves the
    // session marked closed.
    if (state_->open.exchange(false)) closeDriver(e);
    openDriver(e, state_->semaphore);
    state_->open = true;
    state_->closedByHost = false;
    programSettings(e, settings());
}

void Camera::apply(const Settings &settings) {
    if (const auto problem = problemWith(settings)) throw Error(ErrorKind::InvalidSetting, *problem);
    const std::lock_guard capture(state_->captureMutex);
    if (!state_->open) throw notOpen();
    // Programming now keeps the camera's settle time out of the next exposure, so the time taken when it starts
    // is the start of the light.
    programSettings(library_->entryPoints(), settings);
    const std::lock_guard lock(state_->settingsMutex);
    // Reached only when programming succeeded; if it throws, settings() still returns the previous
    // ones.
    state_->settings = settings;
}

Settings Camera::settings() const {
    const std::lock_guard lock(state_->settingsMutex);
    return state_->settings;
}

void Camera::pulse(GuideDirection direction, unsigned ms, const GuideMapping &mapping) {
    // Checked while still unsigned: 4294967295 ms would otherwise typically cast to -1 and pass as
    // no pulse.
    if (ms > MAX_PULSE_MS)
        throw Error(ErrorKind::InvalidSetting, "a guide pulse of " + std::to_string(ms) +
                                                   " ms is longer than the camera can time (at most " +
                                                   std::to_string(MAX_PULSE_MS) + " ms)");
    // -1 is the camera's "no pulse" on an axis: nothing is started or changed there.
    const int duration = static_cast<int>(ms);
    const bool onX = axisOf(direction) == GuideAxis::X;
    // With the default mapping, North for 500 ms becomes guide(0x4, -1, 500).
    guide(mapping.directionBits(direction), onX ? duration : -1, onX ? -1 : duration);
}

void Camera::guide(unsigned directionBits, int xMs, int yMs) {
    // Both axes are checked before anything is sent, so a bad yMs starts no X pulse either.
    for (const int ms : {xMs, yMs})
        if (ms != -1 && (ms < 0 || static_cast<unsigned>(ms) > MAX_PULSE_MS))
            throw Error(ErrorKind::InvalidSetting, "a guide pulse lasts 0 to " + std::to_string(MAX_PULSE_MS) +
                                                       " ms, or -1 for none on its axis, not " + std::to_string(ms));
    const std::shared_lock session(state_->sessionMutex);
    if (!state_->open) throw notOpen();
    library_->entryPoints().GuideCommandXY(directionBits, xMs, yMs);
}

void Camera::stopGuide(bool x, bool y) {
    const std::shared_lock session(state_->sessionMutex);
    if (!state_->open) throw notOpen();
    library_->entryPoints().CancelGuide(x ? 1 : 0, y ? 1 : 0);
}

long Camera::firmwareVersion() const {
    const std::shared_lock session(state_->sessionMutex);
    if (!state_->open) throw notOpen();
    // Asked of the driver on every call; nothing is cached.
    return library_->entryPoints().DEBUG(KORVELUX_QUERY_FIRMWARE_VERSION);
}

} // namespace korvelux::client
