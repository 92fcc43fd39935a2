// camera_frames.h: the guider's frames from the camera session's frame stream, and its pulses on the guide port.
#pragma once

#include "frame_source.h"

#include "korvelux/client/camera.h"
#include "korvelux/client/frame_stream.h"

#include <chrono>
#include <memory>
#include <mutex>

namespace korvelux::guider {

// One stream while the guider loops: settings changed between frames go to it, and the session's reconnect policy
// keeps it going when the camera drops off the bus and comes back.
class CameraFrames final : public FrameSource, public GuideOutput {
  public:
    explicit CameraFrames(client::Camera &camera);
    ~CameraFrames() override;

    std::shared_ptr<const client::Frame> next(const GuideFrameSettings &settings) override;
    void cancel() override;
    double cameraSeconds() const override;
    double realMs(double cameraMs) const override;

    void pulse(client::GuideDirection direction, unsigned ms) override;
    void stop() override;

  private:
    double timeScale() const;
    client::Camera &camera_;
    std::mutex mutex_;
    std::shared_ptr<client::FrameStream> stream_;
    client::Settings streaming_;
    bool cancelled_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

} // namespace korvelux::guider
