// exposure_fixture.h: an open simulated camera streaming the test pattern, and frame checks.
#pragma once

#include "support/sim_camera_fixture.h"
#include "support/test_pattern.h"

#include <semaphore.h>

#include <cstdint>
#include <string>

namespace korvelux::test {

struct Window {
    unsigned x, y, width, height, binning;
};

class ExposureTest : public SimCameraTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Opens the camera as a host would before its first frame, with the test pattern on.
    void openCamera();
    // Requests a window and binning and a short exposure.
    static void requestWindow(const Window &w, unsigned exposureMs = 10);

    // Waits until the semaphore is released; false if that does not happen
    // within a generous guard (a hang, not a slow machine).
    bool waitForFrame();
    // Waits until no exposure runs; false on the same guard.
    static bool waitUntilIdle();
    // Releases of the semaphore not yet waited for.
    int pendingReleases();

    sem_t frameSem{};
};

} // namespace korvelux::test
