// exposure_signal_test.cpp: isExposing and the semaphore around frames, refused and retried exposures.
#include "support/exposure_fixture.h"

#include "sim/sim_camera.h"
#include "wire/request_codes.h"

#include <chrono>
#include <thread>

namespace korvelux::test {
namespace {

using ExposureSignal = ExposureTest;

// Waits until the camera has seen this many reads started; false on a hang.
bool waitForReads(std::uint64_t count) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (sim::frameStream().readsStarted() < count) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

TEST_F(ExposureSignal, TheSemaphoreIsReleasedOncePerFrameForBothEntryPoints) {
    openCamera();
    requestWindow({0, 0, 64, 20, 1});
    Exposure(nullptr);
    EXPECT_EQ(pendingReleases(), 1);
    ASSERT_TRUE(waitForFrame());

    ThreadedExposure(nullptr);
    ASSERT_TRUE(waitForFrame());
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(pendingReleases(), 0);
    EXPECT_EQ(sim::frameStream().framesStarted(), 2u);
}

TEST_F(ExposureSignal, ExposureSemaphoreReturnsItsArgumentAndNullSwitchesTheSignalOff) {
    openCamera();
    requestWindow({0, 0, 64, 20, 1});
    EXPECT_EQ(ExposureSemaphore(nullptr), nullptr);
    Exposure(nullptr);
    EXPECT_EQ(pendingReleases(), 0);
    EXPECT_EQ(patternMismatch(rawBuffer(), 64, 20, 0), "");
    EXPECT_EQ(ExposureSemaphore(&frameSem), &frameSem);
}

TEST_F(ExposureSignal, WithNoDeviceBothEntryPointsEndAtOnceWithoutFrame) {
    Exposure(nullptr);
    EXPECT_EQ(isExposing(), 0);
    ThreadedExposure(nullptr);
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(pendingReleases(), 0);
    EXPECT_EQ(ksim_request_count(REQ_PROGRAM), 0u);
    EXPECT_EQ(sim::frameStream().readsStarted(), 0u);
}

TEST_F(ExposureSignal, AnExposureAskedForWhileOneRunsReturnsAtOnce) {
    openCamera();
    requestWindow({0, 0, 64, 20, 1});
    ProgramCamera(0);
    // In real time, the reads' deadline is far beyond what this test takes
    // while the camera holds the first frame back.
    ksim_set_time_scale(1.0);
    ASSERT_EQ(ksim_set_fault("stall_reads", 1), 0);
    ThreadedExposure(nullptr);
    EXPECT_EQ(isExposing(), 1);
    ThreadedExposure(nullptr);
    Exposure(nullptr);
    EXPECT_EQ(isExposing(), 1);

    ASSERT_TRUE(waitForReads(1));
    ASSERT_EQ(ksim_set_fault("stall_reads", 0), 0);
    ASSERT_TRUE(waitForFrame());
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(pendingReleases(), 0);
    EXPECT_EQ(sim::frameStream().readsStarted(), 1u);
    EXPECT_EQ(patternMismatch(rawBuffer(), 64, 20, 0), "");
}

TEST_F(ExposureSignal, AFrameTheCameraDroppedOnTheAbortByteIsReadAgain) {
    openCamera();
    requestWindow({0, 0, 64, 20, 1});
    ProgramCamera(0);
    ksim_set_time_scale(1.0);
    ASSERT_EQ(ksim_set_fault("stall_reads", 1), 0);
    ThreadedExposure(nullptr);
    ASSERT_TRUE(waitForReads(1));
    // The camera drops the frame by itself: the pending read ends short and
    // the worker reads the frame again.
    sim::frameStream().commandByte(ABORT_BYTE);
    ASSERT_TRUE(waitForReads(2));
    ASSERT_EQ(ksim_set_fault("stall_reads", 0), 0);
    ASSERT_TRUE(waitForFrame());
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(patternMismatch(rawBuffer(), 64, 20, 0), "");
    EXPECT_EQ(sim::frameStream().readsStarted(), 2u);
}

} // namespace
} // namespace korvelux::test
