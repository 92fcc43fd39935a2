// sim_camera_fixture.cpp: setup and teardown shared by the tests on the simulated camera.
#include "support/sim_camera_fixture.h"

#include "fixtures/driver_state_reset.h"
#include "support/adopt_device.h"

#include <string>

namespace korvelux::test {

void SimCameraTest::SetUp() {
    // Closing comes before the reset, which overwrites the stored handles and would leave nothing
    // to close them by.
    closeUSB();
    resetDriverState();
    ksim_set_time_scale(1000.0);
    ksim_reset(1);
    sim::clearDriverSleeps();
}

void SimCameraTest::TearDown() { closeUSB(); }

void SimCameraTest::openDirect() {
    std::string path;
    ASSERT_EQ(usbHost().findFirstDevicePath(path), UsbOutcome::Done);
    adoptDevice(path);
}

// Uses EXPECT because ASSERT returns without a value and so cannot stand in a function that
// returns the block.
std::array<std::uint8_t, 64> SimCameraTest::lastBlock() {
    std::array<std::uint8_t, 64> block{};
    EXPECT_EQ(ksim_last_block(block.data()), 1);
    return block;
}

} // namespace korvelux::test
