// sim_replug_test.cpp: a camera that leaves the bus and is plugged in again, bare, after a set time.
#include "support/exposure_fixture.h"

#include "sim/frame_stream.h"
#include "sim/sim_clock.h"
#include "usb/request_codes.h"

namespace korvelux::test {
namespace {

using SimReplug = ExposureTest;

TEST_F(SimReplug, TheCameraComesBackBareAtTheSetTimeAndOpensWithItsFirmwareLoaded) {
    ASSERT_EQ(openUSB(0), 1);
    SetFrame(0, 0, 64, 20);
    SetExpoTime(10);
    ASSERT_EQ(ksim_set_fault("replug", 3000), 0);
    EXPECT_FALSE(sim::camera().present());
    // The open handles belong to the camera that left: nothing answers.
    Exposure(nullptr);
    EXPECT_EQ(pendingReleases(), 0);
    EXPECT_EQ(DEBUG(99), 99);
    EXPECT_EQ(checkdevice(0), 0);

    sim::simClock().sleepMs(2900);
    EXPECT_FALSE(sim::camera().present());
    sim::simClock().sleepMs(200);
    ASSERT_TRUE(sim::camera().present());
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
