// sim_camera_test.cpp: the simulated camera's fault names, and its two sides used at once from several threads.
#include "support/exposure_fixture.h"

#include "sim/sim_camera.h"
#include "wire/request_codes.h"

#include <array>
#include <atomic>
#include <set>
#include <string>
#include <thread>

namespace korvelux::test {
namespace {

using SimFaults = SimCameraTest;

// The names hosts and tests pass to ksim_set_fault, as sim.h documents them.
constexpr std::array<const char *, 23> DOCUMENTED_FAULTS{
    "control_fail",     "fail_request",
    "firmware_version", "no_version_answer",
    "test_pattern",     "red_star",
    "no_camera",        "refuse_open",
    "refuse_interface", "device_path_length",
    "no_reenumerate",   "firmware_wont_start",
    "unplug",           "unplug_after_bytes",
    "replug",           "replug_at_frame",
    "short_frame",      "long_frame",
    "stall_reads",      "slow_stream",
    "fail_reads",       "defocus",
    "clouds",
};

TEST_F(SimFaults, EveryDocumentedNameIsTakenAndSetsItsOwnFault) {
    ASSERT_EQ(sim::FAULT_NAMES.size(), DOCUMENTED_FAULTS.size());
    std::set<sim::Fault> seen;
    long value = 0;
    for (const char *name : DOCUMENTED_FAULTS) {
        SCOPED_TRACE(name);
        const auto fault = sim::faultNamed(name);
        ASSERT_TRUE(fault.has_value());
        EXPECT_TRUE(seen.insert(*fault).second) << "two names for one fault";
        // 0 leaves the event faults (unplug, replug) idle; the others show
        // whether the value reached the fault the name stands for.
        const bool event = *fault == sim::Fault::Unplug || *fault == sim::Fault::Replug;
        value = event ? 0 : value + 7;
        ASSERT_EQ(ksim_set_fault(name, value), 0);
        EXPECT_EQ(sim::camera().fault(*fault, -12345), value);
    }
    ksim_reset(1);
    for (const sim::FaultName &f : sim::FAULT_NAMES)
        EXPECT_EQ(sim::camera().fault(f.fault, -12345), -12345) << f.name << " survived a reset";
}

TEST_F(SimFaults, AnUnknownNameIsRefusedAndChangesNothing) {
    const char *refused[] = {"", "Unplug", "unplug ", " unplug", "unplug_after", "stall_reads\n", "no_such_fault"};
    for (const char *name : refused) {
        SCOPED_TRACE(std::string("\"") + name + "\"");
        EXPECT_EQ(ksim_set_fault(name, 1), -1);
        EXPECT_FALSE(sim::faultNamed(name).has_value());
    }
    EXPECT_EQ(ksim_set_fault(nullptr, 1), -1);
    for (const sim::FaultName &f : sim::FAULT_NAMES)
        EXPECT_EQ(sim::camera().fault(f.fault, -12345), -12345) << f.name;
    EXPECT_TRUE(sim::camera().present());
}

using SimConcurrency = ExposureTest;

// Faults, inspection and guide pulses arrive on another thread while the
// driver's worker streams frames: each side keeps its own state consistent
// (TSan checks the locking) and every frame still arrives whole.
TEST_F(SimConcurrency, FaultsInspectionAndGuidingWhileFramesStreamLeaveTheFramesWhole) {
    openCamera();
    constexpr unsigned WIDTH = 96, HEIGHT = 40, FRAMES = 12;
    requestWindow({0, 0, WIDTH, HEIGHT, 1}, 2);

    std::atomic<bool> stop{false};
    std::atomic<unsigned> rounds{0};
    std::thread meddler([&] {
        std::array<unsigned char, 64> block{};
        for (long i = 1; !stop.load(); ++i) {
            // Faults the stream reads on every step, set to values that
            // leave the frames as they are.
            ksim_set_fault("slow_stream", i % 2);
            ksim_set_fault("long_frame", 0);
            ksim_set_fault("unplug_after_bytes", 0);
            ksim_set_fault("fail_request", 0xEE); // no request has this code
            ksim_set_fault("firmware_version", 20121005 + i % 3);
            (void)ksim_request_count(REQ_PROGRAM);
            (void)ksim_last_block(block.data());
            // Moves the field the stream samples when a frame starts.
            GuideCommandXY(1 | 4, 10, 10);
            rounds.fetch_add(1);
            std::this_thread::yield();
        }
    });

    for (unsigned n = 0; n < FRAMES; ++n) {
        SCOPED_TRACE(n);
        ThreadedExposure(nullptr);
        ASSERT_TRUE(waitForFrame());
        ASSERT_TRUE(waitUntilIdle());
        EXPECT_EQ(patternMismatch(rawBuffer(), WIDTH, HEIGHT, n), "");
    }
    stop = true;
    meddler.join();
    EXPECT_GT(rounds.load(), 0u);
    EXPECT_EQ(sim::frameStream().framesStarted(), FRAMES);
    // Every guide pulse reached the camera, none lost to the stream's work.
    EXPECT_EQ(ksim_request_count(REQ_GUIDE), rounds.load());
}

} // namespace
} // namespace korvelux::test
