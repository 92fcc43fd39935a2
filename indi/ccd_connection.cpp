// ccd_connection.cpp: opening and closing the camera, the simulated camera's settings, and the reconnect's report.
#include "korvelux_ccd.h"

#include <cstdlib>

namespace korvelux::indi {

namespace {

KorveluxCcd *exitingDevice = nullptr;

// How long an unattended session waits for a camera that left the bus before the exposure fails; the next
// exposure tries again.
constexpr std::chrono::seconds RECONNECT_WAIT{20};

} // namespace

void KorveluxCcd::closeAtExit() {
    if (exitingDevice != nullptr) exitingDevice->shutDown();
}

void KorveluxCcd::shutDown() {
    if (Streamer) endVideoThread();
    camera_.reset(); // cancels what runs and waits for the session's worker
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

client::ReconnectPolicy KorveluxCcd::reconnectPolicy() {
    client::ReconnectPolicy policy;
    policy.enabled = true;
    policy.wait = RECONNECT_WAIT;
    // The simulated camera stays off the bus until it is plugged in again; a real one comes back by itself when
    // the bus recovers. Either way it returns bare, and reopening loads its firmware.
    policy.replugSimulatedCamera = isSimulation();
    policy.report = [this](const client::ReconnectEvent &e) {
        using client::ReconnectStep;
        reconnecting_ = e.step == ReconnectStep::Started || e.step == ReconnectStep::Waiting;
        if (e.step == ReconnectStep::Started) {
            queue_.post([this] { LOG_WARN("The camera left the bus; reconnecting."); });
        } else if (e.step == ReconnectStep::Waiting) {
            queue_.post([this, m = e.message] { LOGF_INFO("Waiting for the camera: %s", m.c_str()); });
        } else if (e.step == ReconnectStep::Back) {
            queue_.post([this] { LOG_INFO("The camera is back."); });
        }
    };
    return policy;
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
        camera_->setReconnectPolicy(reconnectPolicy());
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

void KorveluxCcd::settleBusyProperties(const char *why) {
    if (InExposure) {
        endExposure();
        auto exposure = getNumber("CCD_EXPOSURE");
        exposure[0].setValue(0);
        exposure.setState(IPS_IDLE);
        exposure.apply("Exposure aborted: %s.", why);
    }
    northSouthTimer_.stop();
    eastWestTimer_.stop();
    for (const char *name : {"TELESCOPE_TIMED_GUIDE_NS", "TELESCOPE_TIMED_GUIDE_WE"}) {
        auto pulse = getNumber(name);
        if (pulse.isValid() && pulse.getState() == IPS_BUSY) {
            pulse.setState(IPS_IDLE);
            pulse.apply();
        }
    }
}

bool KorveluxCcd::Disconnect() {
    // An exposure, pulse or stream under way ends here, and no property stays Busy: the session cancels and waits
    // for its worker before the camera closes, and what was still posted is stale.
    if (Streamer && Streamer->isStreaming()) Streamer->setStream(false);
    endVideoThread();
    if (camera_) camera_->cancel();
    settleBusyProperties("the camera was disconnected");
    camera_.reset();
    ++job_;
    LOGF_INFO("%s disconnected.", DEVICE_NAME);
    return true;
}

} // namespace korvelux::indi
