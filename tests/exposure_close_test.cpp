// exposure_close_test.cpp: closing while an exposure runs stops it before the device goes.
#include "support/exposure_fixture.h"

#include "exposure/exposure_control.h"
#include "exposure/exposure_state.h"
#include "image/frame_buffers.h"
#include "sim/sim_camera.h"
#include "usb/device_handles.h"

#include <chrono>
#include <thread>
#include <vector>

namespace korvelux::test {
namespace {

class ExposureClose : public ExposureTest {
  protected:
    void SetUp() override {
        ExposureTest::SetUp();
        openCamera();
    }

    // What closeUSB does around the exposure: stop it, then let go of the device.
    static void closeAsTheHostWould() {
        endExposureForClose();
        EXPECT_EQ(isExposing(), 0);
        EXPECT_FALSE(exposureState().workerActive.load());
        deviceHandles().deviceHandle = INVALID_OS_HANDLE;
        deviceHandles().usbInterface = INVALID_OS_HANDLE;
    }

    void expectAGoodFrameAfterReopening() {
        // The check below expects the pattern of frame 0, so it relies on the reset restarting the
        // frame count as well as clearing the fault.
        ksim_reset(1);
        openCamera();
        requestWindow({0, 0, 64, 20, 1});
        Exposure(nullptr);
        EXPECT_EQ(patternMismatch(rawBuffer(), 64, 20, 0), "");
    }
};

TEST_F(ExposureClose, ClosingDuringAThreadedExposureWhoseReadsNeverEndStopsItWithoutFrame) {
    requestWindow({0, 0, 64, 20, 1});
    ProgramCamera(0);
    ASSERT_EQ(ksim_set_fault("stall_reads", 1), 0);
    // Frame 0 holds column + 3 x row, at most 63 + 3 x 19 = 120, and blanking is 0xB1, so a byte
    // still at 0xEE was not written by the stream.
    std::vector<std::uint8_t> buffer(64 * 20, 0xEE);
    ThreadedExposure(buffer.data());
    closeAsTheHostWould();
    EXPECT_EQ(pendingReleases(), 0);
    for (std::uint8_t b : buffer)
        ASSERT_EQ(b, 0xEE);
    expectAGoodFrameAfterReopening();
}

TEST_F(ExposureClose, ClosingDuringALongThreadedExposureReturnsWithTheWorkerGone) {
    requestWindow({0, 0, 640, 480, 1}, 60000);
    ProgramCamera(0);
    ThreadedExposure(nullptr);
    closeAsTheHostWould();
    expectAGoodFrameAfterReopening();
}

TEST_F(ExposureClose, ClosingDuringALongExposureStartsNoFurtherFrameOnTheCamera) {
    requestWindow({0, 0, 640, 480, 1}, 60000);
    ProgramCamera(0);
    ThreadedExposure(nullptr);
    // Closing before the first frame has started would prove nothing about a second one. The loop
    // also ends on the time limit, so the assertion after it tells the two apart.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (sim::frameStream().framesStarted() == 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    ASSERT_EQ(sim::frameStream().framesStarted(), 1u);
    // The abort byte ends the frame's reads short; they must not be reissued.
    closeAsTheHostWould();
    EXPECT_EQ(sim::frameStream().framesStarted(), 1u);
    EXPECT_EQ(pendingReleases(), 0);
}

TEST_F(ExposureClose, ClosingStopsASynchronousExposureOnAnotherThread) {
    requestWindow({0, 0, 64, 20, 1});
    ProgramCamera(0);
    // At this slower scale the stalled reads do not reach their deadline before the close does.
    ksim_set_time_scale(20.0);
    ASSERT_EQ(ksim_set_fault("stall_reads", 1), 0);
    // Exposure blocks its caller, so it needs its own thread for the close to overlap it.
    std::thread host([] { Exposure(nullptr); });
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (isExposing() == 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    closeAsTheHostWould();
    // The host thread must be out of Exposure before the reset and reopening below touch the same
    // driver state.
    host.join();
    EXPECT_EQ(isExposing(), 0);
    EXPECT_EQ(pendingReleases(), 0);
    ksim_set_time_scale(1000.0);
    expectAGoodFrameAfterReopening();
}

TEST_F(ExposureClose, ClosingWithNoExposureRunningReturnsAtOnce) {
    endExposureForClose();
    EXPECT_EQ(isExposing(), 0);
    EXPECT_TRUE(sim::driverSleeps().empty()); // not even the wait for the abort
}

} // namespace
} // namespace korvelux::test
