// camera_frames.cpp: the guider's frames and pulses on the camera session.
#include "camera_frames.h"

#include "korvelux/client/error.h"

namespace korvelux::guider {

CameraFrames::CameraFrames(client::Camera &camera) : camera_(camera) {}

double CameraFrames::timeScale() const {
    const auto *sim = camera_.library()->simulator();
    return sim ? sim->timeScale() : 1.0;
}

std::optional<client::Frame> CameraFrames::next(const GuideFrameSettings &wanted) {
    cancelled_ = false;
    client::Settings s = camera_.settings();
    s.exposureMs = wanted.exposureMs;
    s.binning = wanted.binning;
    s.gainPercent = {wanted.gainPercent, wanted.gainPercent, wanted.gainPercent};
    s.window = wanted.window;
    if (!(s == camera_.settings())) camera_.apply(s);
    if (cancelled_) return std::nullopt;
    try {
        return camera_.capture();
    } catch (const client::Error &e) {
        if (e.kind() == client::ErrorKind::Cancelled && cancelled_) return std::nullopt;
        throw;
    }
}

void CameraFrames::cancel() {
    cancelled_ = true;
    camera_.cancel();
}

double CameraFrames::cameraSeconds() const {
    // The simulated camera's clock runs timeScale times faster; its scale is set once, before guiding.
    const std::chrono::duration<double> real = std::chrono::steady_clock::now() - start_;
    return real.count() * timeScale();
}

double CameraFrames::realMs(double cameraMs) const { return cameraMs / timeScale(); }

void CameraFrames::pulse(client::GuideDirection direction, unsigned ms) { camera_.pulse(direction, ms); }

void CameraFrames::stop() { camera_.stopGuide(true, true); }

} // namespace korvelux::guider
