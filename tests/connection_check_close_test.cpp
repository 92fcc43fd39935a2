// connection_check_close_test.cpp: checkdevice and closeUSB against the simulated camera.
#include "driver/identity.h"
#include "exposure/exposure_state.h"
#include "support/connection_test_support.h"
#include "usb/device_handles.h"

#include <functional>
#include <ostream>
#include <string>

namespace korvelux::test {
namespace {

// Checks what a probe leaves behind and that closing ends in one and the same state whatever came
// before. The first tests call checkdevice with the driver closed, then with a camera already
// open, and compare handles, request counts and the exposure flag afterwards. The parameterised
// suite brings the driver into a given state, closes it twice and expects everything released both
// times. Faults are set before the call under test, because they decide what the simulated camera
// answers.
TEST_F(ConnectionTest, CheckdeviceFindsACameraAndLeavesTheDriverClosed) {
    // Set by hand with no exposure running, so a probe that reset the flag would show in
    // isExposing().
    exposureState().exposing = true;
    EXPECT_EQ(checkdevice(0), 1);
    expectClosedAndReleased();
    EXPECT_EQ(isExposing(), 1) << "checkdevice does not touch the exposure flag";
    // The probe neither asks for the version nor programs the defaults, which openUSB does.
    EXPECT_EQ(ksim_request_count(REQ_QUERY), 0u);
    EXPECT_EQ(ksim_request_count(REQ_PROGRAM), 0u);
    exposureState().exposing = false;
}

TEST_F(ConnectionTest, CheckdeviceLoadsABareControllerAndLeavesTheDriverClosed) {
    ksim_reset(0);
    EXPECT_EQ(checkdevice(0), 1);
    expectClosedAndReleased();
    // A bare controller gets one whole load during the probe, and its firmware runs on after the
    // driver has let go of it.
    EXPECT_EQ(sim::camera().loadWrites(), oneLoad());
    EXPECT_TRUE(sim::camera().firmwareRunning());
}

TEST_F(ConnectionTest, CheckdeviceWithoutACameraReturnsZeroQuietly) {
    ASSERT_EQ(ksim_set_fault("no_camera", 1), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(checkdevice(0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    expectClosedAndReleased();
}

TEST_F(ConnectionTest, CheckdeviceWhileOpenAnswersFromTheOpenCameraAndKeepsIt) {
    ASSERT_EQ(openUSB(0), 1);
    // Kept to show that the probe did not close and reopen the camera, since a reopen gives a
    // different handle.
    const OsHandle device = deviceHandles().deviceHandle.load();
    EXPECT_EQ(checkdevice(0), 1);
    expectOneCameraOpen();
    EXPECT_EQ(deviceHandles().deviceHandle.load(), device);
    EXPECT_EQ(DEBUG(99), 20121005) << "the open camera still answers";
}

TEST_F(ConnectionTest, CheckdeviceWhileOpenOnACameraThatLeftReturnsZeroAndCloseReleasesIt) {
    ASSERT_EQ(openUSB(0), 1);
    ASSERT_EQ(ksim_set_fault("no_camera", 1), 0);
    EXPECT_EQ(checkdevice(0), 0);
    EXPECT_TRUE(deviceOpen()) << "the host's camera stays open until it closes it";
    closeUSB();
    expectClosedAndReleased();
}

struct CloseCase {
    const char *name;
    // An ASSERT that fails in here returns from the function only, so the test body still goes on
    // to closeUSB.
    std::function<void()> before;
};
// GoogleTest finds this by argument-dependent lookup; without it a case would be printed as raw
// bytes.
void PrintTo(const CloseCase &c, std::ostream *os) { *os << c.name; }

class CloseUsbTest : public ConnectionTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseUsbTest, AlwaysEndsClosedWithTheIdentificationWordCleared) {
    GetParam().before();
    // A non-zero word is planted so that the zero read below comes from closeUSB, even in the case
    // where nothing was ever opened.
    setIdentificationWord(0x12345678);
    closeUSB();
    expectClosedAndReleased();
    EXPECT_EQ(getVIDPID(), 0u);
    closeUSB();
    expectClosedAndReleased();
}

INSTANTIATE_TEST_SUITE_P(States, CloseUsbTest,
                         ::testing::Values(CloseCase{"NothingOpen", [] {}},
                                           CloseCase{"AfterOpenUsb", [] { ASSERT_EQ(openUSB(0), 1); }},
                                           CloseCase{"AfterOpenDevice", [] { OpenDevice(); }},
                                           CloseCase{"CameraLeftTheBus",
                                                     [] {
                                                         ASSERT_EQ(openUSB(0), 1);
                                                         ASSERT_EQ(ksim_set_fault("no_camera", 1), 0);
                                                     }},
                                           CloseCase{"AfterAVersionMismatch",
                                                     [] {
                                                         // Version 7 is not the expected 20121005, so openUSB
                                                         // has failed and closed before the test calls
                                                         // closeUSB.
                                                         ASSERT_EQ(ksim_set_fault("firmware_version", 7), 0);
                                                         testing::internal::CaptureStderr();
                                                         openUSB(0);
                                                         testing::internal::GetCapturedStderr();
                                                     }}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace korvelux::test
