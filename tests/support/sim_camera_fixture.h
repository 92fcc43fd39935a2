// sim_camera_fixture.h: a fresh driver state and a fresh simulated camera for each test.
#pragma once

#include "camera/camera_state.h"
#include "image/frame_buffers.h"
#include "korvelux/korvelux.h"
#include "korvelux/sim.h"
#include "sim/sim_camera.h"
#include "sim/sim_platform.h"
#include "sim/sim_usb_host.h"
#include "usb/device_handles.h"

#include <gtest/gtest.h>

#include <array>

namespace korvelux::test {

class SimCameraTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Opens the simulated camera's handles directly, as a camera that runs
    // its firmware, without the connection sequence.
    void openDirect();

    static std::array<std::uint8_t, 64> lastBlock();
};

} // namespace korvelux::test
