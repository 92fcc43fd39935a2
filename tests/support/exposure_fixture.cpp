// exposure_fixture.cpp: setup, teardown and frame checks for the exposure tests.
#include "support/exposure_fixture.h"

#include "exposure/exposure_control.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

namespace korvelux::test {

namespace {
// Only a hang takes this long; it is no statement about speed.
constexpr int HANG_GUARD_SECONDS = 60;
} // namespace

// The base setup comes first because it resets the driver state, which would wipe out a semaphore
// registered earlier.
void ExposureTest::SetUp() {
    SimCameraTest::SetUp();
    ASSERT_EQ(sem_init(&frameSem, 0, 0), 0);
    ExposureSemaphore(&frameSem);
}

// Undoes SetUp in reverse: the exposure is ended and the semaphore detached before it is
// destroyed, and the base class closes the camera last.
void ExposureTest::TearDown() {
    endExposureForClose();
    ExposureSemaphore(nullptr);
    sem_destroy(&frameSem);
    SimCameraTest::TearDown();
}

// openDirect only stores handles and pipes and skips the connection sequence, so the default
// settings have to be applied here.
void ExposureTest::openCamera() {
    openDirect();
    setDefaults();
    ASSERT_EQ(ksim_set_fault("test_pattern", 1), 0);
}

void ExposureTest::requestWindow(const Window &w, unsigned exposureMs) {
    SetFrame(w.x, w.y, w.width, w.height);
    SetBinning(w.binning);
    SetExpoTime(exposureMs);
}

bool ExposureTest::waitForFrame() {
    // sem_timedwait takes an absolute CLOCK_REALTIME deadline, so a retry after a signal
    // interrupts it does not extend the 60 seconds.
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += HANG_GUARD_SECONDS;
    while (sem_timedwait(&frameSem, &until) != 0)
        if (errno != EINTR) return false;
    return true;
}

bool ExposureTest::waitUntilIdle() {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(HANG_GUARD_SECONDS);
    while (isExposing() != 0) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

int ExposureTest::pendingReleases() {
    // Reading the value takes no release, so a later waitForFrame still finds it; -1 remains if
    // the read fails.
    int value = -1;
    sem_getvalue(&frameSem, &value);
    return value;
}

} // namespace korvelux::test
