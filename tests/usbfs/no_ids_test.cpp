// no_ids_test.cpp: a backend built without USB IDs finds no camera and says why, once.
#include "fixtures/emulated_bus.h"
#include "support/opened_device.h"

#include "usb/usb_host.h"

#include <gtest/gtest.h>

#include <string>

namespace korvelux::usbfs {
namespace {

TEST(NoIdsTest, FindsNoCameraAndSaysOnceThatNoIdsWereConfigured) {
    EmulatedBus::instance().plug(true);
    std::string path;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(usbHost().findFirstDevicePath(path), UsbOutcome::NotSupported);
    EXPECT_EQ(usbHost().findFirstDevicePath(path), UsbOutcome::NotSupported);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "korvelux: no camera USB IDs were configured at build time (KORVELUX_CAMERA_IDS)\n");
    EXPECT_EQ(test::openedDevice(usbHost(), "usb:001:002"), INVALID_OS_HANDLE);
}

} // namespace
} // namespace korvelux::usbfs
