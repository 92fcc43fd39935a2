// exposure_cancel_test.cpp: CancelExposure ends the exposure in progress, whatever the camera is doing.
#include "support/exposure_fixture.h"

#include "sim/sim_camera.h"
#include "sim/sim_clock.h"

#include <chrono>
#include <thread>

namespace korvelux::test {
namespace {

struct CancelCase {
    const char *name;
    unsigned exposureMs;
    const char *fault; // nullptr: none
    long value;
    bool blocking;                // Exposure on a host thread rather than ThreadedExposure
    bool abortByteArrives = true; // the camera hears the abort byte and drops the frame
};

void PrintTo(const CancelCase &c, std::ostream *os) { *os << c.name; }

const CancelCase CANCELS[] = {
    {"DuringIntegration", 60000, nullptr, 0, false},
    {"DuringIntegrationOfABlockingExposure", 60000, nullptr, 0, true},
    // 24 bytes per ms: the frame of 11,540 bytes streams for half a second.
    {"DuringReadout", 0, "slow_stream", 1000, false},
    {"WhileReadsStall", 10000, "stall_reads", 1, false},
    // The abort byte times out unsent: the exposure still ends on the host's side, and the frame the camera goes
    // on integrating is the one the next exposure reads.
    {"WhileTheOutPipeTakesNoBytes", 60000, "stuck_out_pipe", 1, false, false},
};

class ExposureCancel : public ExposureTest, public ::testing::WithParamInterface<CancelCase> {
  protected:
    void SetUp() override {
        ExposureTest::SetUp();
        openCamera();
    }
    void TearDown() override {
        if (host.joinable()) host.join();
        ExposureTest::TearDown();
    }
    std::thread host;
};

// Waits until the camera has seen the frame's reads; false on a hang.
bool waitForTheFrameToStart() {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (sim::frameStream().readsStarted() == 0 || isExposing() == 0) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

TEST_P(ExposureCancel, EndsTheExposureWithoutFrameAndTheNextOneIsGood) {
    const CancelCase &c = GetParam();
    requestWindow({0, 0, 64, 20, 1}, c.exposureMs);
    ProgramCamera(0);
    // Camera time ten times slower than real time: the camera-time bound below
    // then holds however long this host takes to schedule the worker.
    ksim_set_time_scale(0.1);
    if (c.fault != nullptr) {
        ASSERT_EQ(ksim_set_fault(c.fault, c.value), 0);
    }
    if (c.blocking)
        host = std::thread([] { Exposure(nullptr); });
    else
        ThreadedExposure(nullptr);
    ASSERT_TRUE(waitForTheFrameToStart());
    const std::uint64_t reads = sim::frameStream().readsStarted();
    // The frame in progress (none while the reads stall).
    const std::uint64_t frames = sim::frameStream().framesStarted();

    const double cancelledAt = sim::simClock().nowMs();
    CancelExposure();
    ASSERT_TRUE(waitUntilIdle());
    const double endedAfterMs = sim::simClock().nowMs() - cancelledAt;
    // Without the cancel it would end only at its read deadline, seconds on.
    EXPECT_LT(endedAfterMs, 1000.0);
    EXPECT_EQ(pendingReleases(), 0);
    EXPECT_EQ(sim::frameStream().readsStarted(), reads); // nothing read again
    EXPECT_EQ(sim::frameStream().framesStarted(), frames);

    // The camera dropped that frame: the next one is a new frame, read at once. One that did not hear the abort
    // byte goes on with its frame, which the next exposure reads, again where its first reads came in on it.
    if (host.joinable()) host.join();
    if (c.fault != nullptr) {
        ASSERT_EQ(ksim_set_fault(c.fault, 0), 0);
    }
    ksim_set_time_scale(1000.0);
    requestWindow({0, 0, 64, 20, 1});
    Exposure(nullptr);
    ASSERT_TRUE(waitForFrame());
    EXPECT_EQ(patternMismatch(rawBuffer(), 64, 20, static_cast<unsigned>(frames)), "");
    if (c.abortByteArrives) {
        EXPECT_EQ(sim::frameStream().readsStarted(), reads + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Phases, ExposureCancel, ::testing::ValuesIn(CANCELS),
                         [](const auto &info) { return std::string(info.param.name); });

using ExposureCancelIdle = ExposureTest;

TEST_F(ExposureCancelIdle, ACancelWithNoExposureDoesNotStopTheNextOne) {
    openCamera();
    requestWindow({0, 0, 64, 20, 1});
    CancelExposure();
    Exposure(nullptr);
    EXPECT_EQ(pendingReleases(), 1);
    EXPECT_EQ(patternMismatch(rawBuffer(), 64, 20, 0), "");
}

} // namespace
} // namespace korvelux::test
