// sim_camera_fixture.cpp: setup and teardown shared by the tests on the simulated camera.
#include "support/sim_camera_fixture.h"

#include "usb/request_codes.h"

#include <string>

namespace korvelux::test {

void SimCameraTest::SetUp() {
    closeUSB();
    resetDriverState();
    ksim_set_time_scale(1000.0);
    ksim_reset(1);
    sim::clearDriverSleeps();
}

void SimCameraTest::TearDown() { closeUSB(); }

void SimCameraTest::openDirect() {
    UsbHost &host = usbHost();
    std::string path;
    ASSERT_TRUE(host.findFirstDevicePath(path));
    DriverState &s = driverState();
    const OsHandle device = host.openDevice(path.c_str());
    ASSERT_NE(device, INVALID_OS_HANDLE);
    OsHandle usbInterface = INVALID_OS_HANDLE;
    ASSERT_TRUE(host.initializeInterface(device, usbInterface));
    s.deviceHandle = device;
    s.usbInterface = usbInterface;
    s.bulkInPipe = BULK_IN_PIPE;
    s.bulkOutPipe = BULK_OUT_PIPE;
}

std::array<std::uint8_t, 64> SimCameraTest::lastBlock() {
    std::array<std::uint8_t, 64> block{};
    EXPECT_EQ(ksim_last_block(block.data()), 1);
    return block;
}

} // namespace korvelux::test
