// exposure_faults_test.cpp: every stream fault ends the exposure without a frame, and the camera recovers.
#include "support/exposure_fixture.h"

#include "camera/camera_state.h"
#include "image/frame_buffers.h"
#include "sim/sim_camera.h"

#include <chrono>
#include <thread>

namespace korvelux::test {
namespace {

struct FaultCase {
    const char *name;
    const char *fault;
    long value;
    std::uint64_t maxReads; // the whole frame is one read; it is read three times at most
};

void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }

const FaultCase FAULTS[] = {
    {"Unplugged", "unplug", 1, 0},
    {"UnpluggedMidFrame", "unplug_after_bytes", 5000, 1},
    {"ShortFrame", "short_frame", 1, 3},
    {"LongFrame", "long_frame", 1, 3},
    {"LongerThanAllReads", "long_frame", 400000, 3},
    {"ReadsNeverEnd", "stall_reads", 1, 1},
    {"SlowStream", "slow_stream", 100000, 3},
};

class ExposureFaults : public ExposureTest, public ::testing::WithParamInterface<FaultCase> {
  protected:
    void SetUp() override {
        ExposureTest::SetUp();
        // Slow enough that the exposure's read deadline is far beyond any
        // scheduling hiccup, fast enough that waiting for it stays short.
        ksim_set_time_scale(20.0);
        openCamera();
        requestWindow(WINDOW);
    }

    // After ksim_reset the driver takes a good frame again.
    void expectRecovery() {
        ksim_reset(1);
        openCamera();
        requestWindow(WINDOW);
        Exposure(nullptr);
        EXPECT_EQ(patternMismatch(rawBuffer(), WINDOW.width, WINDOW.height, 0), "");
        EXPECT_EQ(pendingReleases(), 1);
    }

    // 64 x 20: lines of 577 bytes, 11,540 bytes in one read.
    static constexpr Window WINDOW{0, 0, 64, 20, 1};
};

TEST_P(ExposureFaults, ExposureEndsWithoutFrameAndTheCameraRecovers) {
    const FaultCase &c = GetParam();
    ProgramCamera(0);
    ASSERT_EQ(ksim_set_fault(c.fault, c.value), 0);
    Exposure(nullptr);
    EXPECT_EQ(isExposing(), 0);
    EXPECT_EQ(pendingReleases(), 0);
    EXPECT_LE(sim::frameStream().readsStarted(), c.maxReads);
    expectRecovery();
}

TEST_P(ExposureFaults, ThreadedExposureEndsWithoutFrameAndTheCameraRecovers) {
    const FaultCase &c = GetParam();
    ProgramCamera(0);
    ASSERT_EQ(ksim_set_fault(c.fault, c.value), 0);
    ThreadedExposure(nullptr);
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(pendingReleases(), 0);
    EXPECT_LE(sim::frameStream().readsStarted(), c.maxReads);
    expectRecovery();
}

INSTANTIATE_TEST_SUITE_P(Faults, ExposureFaults, ::testing::ValuesIn(FAULTS),
                         [](const auto &info) { return std::string(info.param.name); });

using ExposureUnplug = ExposureTest;

TEST_F(ExposureUnplug, UnpluggingWhileTheWorkerWaitsEndsItsReadsAndTheExposure) {
    openCamera();
    requestWindow({0, 0, 64, 20, 1});
    ProgramCamera(0);
    ksim_set_time_scale(20.0);
    ASSERT_EQ(ksim_set_fault("stall_reads", 1), 0);
    ThreadedExposure(nullptr);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (sim::frameStream().readsStarted() == 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    ASSERT_EQ(ksim_set_fault("unplug", 1), 0);
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(pendingReleases(), 0);
    EXPECT_EQ(DEBUG(99), 99); // the device is gone: the query is not answered
}

TEST_F(ExposureUnplug, AFrameTooLargeForTheFrameBufferIsNotRead) {
    openCamera();
    // 2048 columns and 2000 columns of blanking: 4,419 bytes a line, 6.8 MB a
    // frame, more than the 6 MiB frame buffer holds.
    requestWindow({0, 0, 2048, 1536, 1});
    cameraState().requestedSettings.hBlank = 2000;
    Exposure(nullptr);
    EXPECT_EQ(cameraState().geometry.frameBytes, 4419u * 1536u + 1u); // on a 512-byte boundary: one more
    EXPECT_EQ(isExposing(), 0);
    EXPECT_EQ(pendingReleases(), 0);
    EXPECT_EQ(sim::frameStream().readsStarted(), 0u);
}

} // namespace
} // namespace korvelux::test
