// exposure_thread_test.cpp: threaded exposures share one thread that lives until the camera closes.
#include "support/exposure_fixture.h"

#include "exposure/exposure_control.h"
#include "sim/sim_camera.h"
#include "usb/device_handles.h"

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

namespace korvelux::test {
namespace {

// The process's threads by their system ids, as the system lists them.
std::set<std::string> processThreads() {
    std::set<std::string> ids;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(entry.path().filename().string());
    return ids;
}

class ExposureThread : public ExposureTest {
  protected:
    void SetUp() override {
        ExposureTest::SetUp();
#ifdef KORVELUX_UNDER_EMULATOR
        GTEST_SKIP() << "the emulator starts and ends threads of its own, so the process's threads cannot be counted";
#endif
        endExposureForClose(); // none left by an earlier test
        // A runtime may start a thread of its own with the process's first new thread (ThreadSanitizer's
        // background thread): one started and joined first keeps it out of the counts.
        std::thread([] {}).join();
        before_ = processThreads();
        openCamera();
        requestWindow({0, 0, 64, 20, 1});
    }

    // One threaded exposure, waited for; the threads seen while it ran.
    std::set<std::string> threadedFrame() {
        ThreadedExposure(nullptr);
        const std::set<std::string> during = processThreads();
        EXPECT_TRUE(waitForFrame());
        EXPECT_TRUE(waitUntilIdle());
        EXPECT_EQ(patternMismatch(rawBuffer(), 64, 20, frameNumber_++), "");
        return during;
    }

    static void closeAsTheHostWould() {
        endExposureForClose();
        deviceHandles().deviceHandle = INVALID_OS_HANDLE;
        deviceHandles().usbInterface = INVALID_OS_HANDLE;
    }

    std::set<std::string> before_;
    unsigned frameNumber_ = 0;
};

TEST_F(ExposureThread, ManyExposuresInARowRunOnOneThreadThatStaysBetweenThem) {
    const std::set<std::string> first = threadedFrame();
    EXPECT_EQ(first.size(), before_.size() + 1); // the exposure thread, and nothing else
    // Between exposures the thread stays, asleep; every later exposure runs on it.
    EXPECT_EQ(processThreads(), first);
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(threadedFrame(), first) << "exposure " << i + 2;
    EXPECT_EQ(pendingReleases(), 0);
    EXPECT_EQ(sim::frameStream().framesStarted(), 21u);
}

TEST_F(ExposureThread, ClosingWhileIdleEndsTheThreadAndReopeningStartsOneAgain) {
    threadedFrame();
    sim::clearDriverSleeps();
    closeAsTheHostWould();
    EXPECT_EQ(processThreads(), before_);
    EXPECT_TRUE(sim::driverSleeps().empty()); // an idle camera closes without the wait for an abort

    ksim_reset(1);
    openCamera();
    requestWindow({0, 0, 64, 20, 1});
    frameNumber_ = 0;
    const std::set<std::string> again = threadedFrame();
    EXPECT_EQ(again.size(), before_.size() + 1);
    threadedFrame();
    EXPECT_EQ(pendingReleases(), 0);
    closeAsTheHostWould();
    EXPECT_EQ(processThreads(), before_);
}

TEST_F(ExposureThread, ClosingMidExposureStopsItAndEndsTheThread) {
    threadedFrame();
    requestWindow({0, 0, 640, 480, 1}, 60000);
    ThreadedExposure(nullptr);
    EXPECT_EQ(isExposing(), 1);
    closeAsTheHostWould();
    EXPECT_EQ(isExposing(), 0);
    EXPECT_EQ(pendingReleases(), 0);
    EXPECT_EQ(processThreads(), before_);
}

TEST_F(ExposureThread, AnExposureAskedForWhileTheCameraClosesStillEnds) {
    // A host thread that asks for frames while another closes: each exposure it
    // gets either runs or is refused, and none is left marked as running.
    threadedFrame();
    ksim_set_time_scale(20.0);
    std::thread host([] {
        for (int i = 0; i < 200; ++i) {
            ThreadedExposure(nullptr);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        endExposureForClose();
    }
    host.join();
    ASSERT_TRUE(waitUntilIdle());
    endExposureForClose();
    EXPECT_EQ(processThreads(), before_);
}

} // namespace
} // namespace korvelux::test
