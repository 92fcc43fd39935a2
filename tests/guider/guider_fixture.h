// guider_fixture.h: the guider and its PHD2 event server on a fresh simulated camera, run fast.
#pragma once

#include "camera_frames.h"
#include "guider.h"
#include "phd2_server.h"

#include "korvelux/client/camera.h"

#include <gtest/gtest.h>

#include <memory>

namespace korvelux::guider::test {

// Camera time runs this many times faster than real time.
inline constexpr double GUIDER_TIME_SCALE = 40.0;

class GuiderTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Starts the guider and its server (on 127.0.0.1, a free port) with these settings and limits.
    void start(GuiderSettings settings = quickSettings(), ServerLimits limits = {});
    static GuiderSettings quickSettings();
    client::SimulatedCamera &sim();

    std::unique_ptr<client::Camera> camera_;
    std::unique_ptr<CameraFrames> frames_;
    std::unique_ptr<Guider> guider_;
    std::unique_ptr<Phd2Server> server_;
};

} // namespace korvelux::guider::test
