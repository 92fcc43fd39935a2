// ccd_connection.cpp: opening and closing the camera, the simulated camera's settings, and reconnecting.
#include "korvelux_ccd.h"

#include <cstdlib>

namespace korvelux::indi {

namespace {

KorveluxCcd *exitingDevice = nullptr;

} // namespace

void KorveluxCcd::closeAtExit() {
    if (exitingDevice != nullptr) exitingDevice->shutDown();
}

void KorveluxCcd::shutDown() {
    if (Streamer) StopStreaming();
    stopWorker();
    activeCamera_ = nullptr;
    camera_.reset();
}

std::shared_ptr<client::Library> KorveluxCcd::libraryFor(client::LibraryKind kind) {
    // A process loads each library once: unloading would close nothing, and the driver state lives in it.
    auto &library = libraries_[kind];
    if (!library) library = client::Library::load(kind);
    return library;
}

void KorveluxCcd::applyTimeScale() {
    if (!library_ || library_->simulator() == nullptr) return;
    try {
        library_->simulator()->setTimeScale(SimulatorN[0].value);
    } catch (const client::Error &e) {
        LOGF_ERROR("Simulated camera: %s", e.what());
    }
}

bool KorveluxCcd::Connect() {
    const bool simulated = isSimulation();
    try {
        library_ = libraryFor(simulated ? client::LibraryKind::Simulated : client::LibraryKind::Camera);
        if (simulated) {
            // A camera freshly plugged in, without its firmware: connecting loads it, as on a real camera.
            library_->simulator()->reset(false);
            applyTimeScale();
        }
        camera_ = std::make_unique<client::Camera>(library_);
        activeCamera_ = camera_.get();
        // Registered once the library has set up its own state, so it runs before that state is torn down at exit:
        // libindidriver ends the process with exit() when indiserver goes.
        if (exitingDevice == nullptr) {
            exitingDevice = this;
            std::atexit(&KorveluxCcd::closeAtExit);
        }
    } catch (const client::Error &e) {
        LOGF_ERROR("Cannot connect: %s", e.what());
        camera_.reset();
        return false;
    }
    LOGF_INFO("%s connected (firmware %ld)%s.", DEVICE_NAME, camera_->firmwareVersion(),
              simulated ? ", simulated camera" : "");
    return true;
}

bool KorveluxCcd::Disconnect() {
    // An exposure or stream under way ends here: the worker is cancelled and waited for before the camera closes,
    // and what it still posts is dropped as stale.
    if (Streamer && Streamer->isStreaming()) Streamer->setStream(false);
    stopWorker();
    ++job_;
    jobRunning_ = false;
    progressTimer_.stop();
    InExposure = false;
    northSouthTimer_.stop();
    eastWestTimer_.stop();
    activeCamera_ = nullptr;
    camera_.reset();
    LOGF_INFO("%s disconnected.", DEVICE_NAME);
    return true;
}

bool KorveluxCcd::cameraLeftTheBus(const client::Error &error) {
    using client::ErrorKind;
    return error.kind() == ErrorKind::FrameFailed || error.kind() == ErrorKind::FrameTimedOut ||
           error.kind() == ErrorKind::NotOpen;
}

std::string KorveluxCcd::reconnect(client::Camera &camera) {
    reconnecting_ = true;
    std::string outcome;
    try {
        // The simulated camera stays off the bus until it is plugged in again; a real one comes back by itself
        // when the bus recovers. Either way it returns bare, and reopening loads its firmware.
        if (client::SimulatedCamera *simulator = camera.library()->simulator()) simulator->reset(false);
        camera.reopen();
        outcome = "the camera was reconnected";
    } catch (const client::Error &e) {
        outcome = std::string("reconnecting failed: ") + e.what();
    }
    reconnecting_ = false;
    return outcome;
}

} // namespace korvelux::indi
