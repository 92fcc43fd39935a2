// camera_frames.h: the guider's frames and pulses on the camera session.
#pragma once

#include "frame_source.h"

#include "korvelux/client/camera.h"

#include <atomic>
#include <chrono>

namespace korvelux::guider {

// Frames by the session's single capture(): the settings applied when they change.
class CameraFrames final : public FrameSource, public GuideOutput {
  public:
    explicit CameraFrames(client::Camera &camera);

    std::optional<client::Frame> next(const GuideFrameSettings &settings) override;
    void cancel() override;
    double cameraSeconds() const override;
    double realMs(double cameraMs) const override;

    void pulse(client::GuideDirection direction, unsigned ms) override;
    void stop() override;

  private:
    double timeScale() const;
    client::Camera &camera_;
    std::atomic<bool> cancelled_{false};
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

} // namespace korvelux::guider
