// sim_replug_test.cpp: a camera that leaves the bus and is plugged in again, bare, after a set time.
#include "support/exposure_fixture.h"

#include "sim/sim_camera.h"
#include "sim/sim_clock.h"
#include "wire/request_codes.h"

#include <algorithm>

namespace korvelux::test {
namespace {

using SimReplug = ExposureTest;

TEST_F(SimReplug, TheCameraComesBackBareAtTheSetTimeAndOpensWithItsFirmwareLoaded) {
    ASSERT_EQ(openUSB(0), 1);
    SetFrame(0, 0, 64, 20);
    SetExpoTime(10);
    // Ten times real time: the three seconds of real time before the camera
    // returns leave room for a busy host.
    ksim_set_time_scale(10.0);
    const double leftAt = sim::simClock().nowMs();
    ASSERT_EQ(ksim_set_fault("replug", 30000), 0);
    EXPECT_FALSE(sim::camera().present());
    // The open handles belong to the camera that left: nothing answers.
    Exposure(nullptr);
    EXPECT_EQ(pendingReleases(), 0);
    EXPECT_EQ(DEBUG(99), 99);
    EXPECT_EQ(checkdevice(0), 0);

    sim::simClock().sleepMs(std::max(0.0, leftAt + 29000 - sim::simClock().nowMs()));
    if (sim::simClock().nowMs() < leftAt + 30000) {
        EXPECT_FALSE(sim::camera().present());
    }
    sim::simClock().sleepMs(std::max(0.0, leftAt + 30100 - sim::simClock().nowMs()));
    ASSERT_TRUE(sim::camera().present());
    ksim_set_time_scale(1000.0);
    EXPECT_FALSE(sim::camera().firmwareRunning());

    const unsigned loadsBefore = ksim_request_count(REQ_FIRMWARE_LOAD);
    ASSERT_EQ(openUSB(0), 1);
    EXPECT_GT(ksim_request_count(REQ_FIRMWARE_LOAD), loadsBefore);
    ASSERT_EQ(ksim_set_fault("test_pattern", 1), 0);
    SetFrame(0, 0, 64, 20);
    SetExpoTime(10);
    Exposure(nullptr);
    ASSERT_EQ(pendingReleases(), 1);
    const auto frame = static_cast<unsigned>(sim::frameStream().framesStarted() - 1);
    EXPECT_EQ(patternMismatch(rawBuffer(), 64, 20, frame), "");
}

} // namespace
} // namespace korvelux::test
