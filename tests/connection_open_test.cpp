// connection_open_test.cpp: openUSB and OpenDevice against the simulated camera, bare or running.
#include "support/connection_test_support.h"

#include "sim/sim_camera.h"
#include "usb/device_handles.h"

#include <cstring>
#include <ostream>
#include <string>

namespace korvelux::test {
namespace {

using Sleeps = std::vector<std::uint32_t>;

// Follows openUSB and OpenDevice from the bus to an open camera and checks the ways that path can
// end. What the driver did is read back from the simulated camera as load writes, request log,
// request counts and sleeps, so the tests see order and repetition as well as the result. Tests
// that need a bare controller call ksim_reset(0) first, then set their fault, then open. The
// parameterised suites cover version mismatches, quiet failures and device path lengths.
TEST_F(ConnectionTest, OpenUsbOnABareControllerLoadsTheImageInTableOrderThenOpensWithDefaults) {
    ksim_reset(0);
    EXPECT_EQ(openUSB(0), 1);
    expectOneCameraOpen();
    EXPECT_TRUE(sim::camera().firmwareRunning());

    const auto writes = sim::camera().loadWrites();
    // One write holds the CPU, one follows for each record and one releases it: 1 + 342 + 1 = 344.
    // This is an ASSERT because front(), back() and writes[1] below need elements to read.
    ASSERT_EQ(writes.size(), 344u) << "CPUCS 1, 342 records, CPUCS 0";
    EXPECT_EQ(writes, oneLoad());
    EXPECT_EQ(writes.front(), (sim::MemoryWrite{0xE600, {1}}));
    EXPECT_EQ(writes.back(), (sim::MemoryWrite{0xE600, {0}}));
#ifdef KORVELUX_TEST_FIRMWARE_IMAGE
    // The first line of the test image: ":0402000042ADBBA7A9".
    EXPECT_EQ(writes[1], (sim::MemoryWrite{0x0200, {0x42, 0xAD, 0xBB, 0xA7}}));
#endif
    // Load pauses, the wait for the camera to come back, then the first
    // programming: its settle time and the extra second of the settle flag.
    EXPECT_EQ(sim::driverSleeps(), (Sleeps{100, 100, 5000, 200, 1000}));
    // The attempt that loaded the firmware did not program anything; only the open that followed
    // did.
    EXPECT_EQ(ksim_request_count(REQ_PROGRAM), 1u);
    EXPECT_EQ(DEBUG(99), 20121005);
}

TEST_F(ConnectionTest, OpenUsbOnARunningCameraProgramsTheDefaultsWithoutALoad) {
    // Settings unlike the defaults, so that the binning of 1 read back below shows that openUSB
    // replaced them.
    SetExpoTime(20);
    SetBinning(2);
    EXPECT_EQ(openUSB(0), 1);
    expectOneCameraOpen();
    EXPECT_TRUE(sim::camera().loadWrites().empty());
    // In a USB endpoint address bit 7 marks the IN direction, so 0x82 is endpoint 2 IN and 0x01 is
    // endpoint 1 OUT.
    EXPECT_EQ(deviceHandles().bulkInPipe, 0x82);
    EXPECT_EQ(deviceHandles().bulkOutPipe, 0x01);
    // Without a load the three load waits of 100, 100 and 5000 ms drop out and only the
    // programming's own two remain.
    EXPECT_EQ(sim::driverSleeps(), (Sleeps{200, 1000}));

    // Descriptor, version query, then the programming.
    const std::vector<std::uint8_t> order{REQ_GET_DESCRIPTOR, REQ_QUERY, REQ_HIGH_VOLUME, REQ_PROGRAM};
    EXPECT_EQ(sim::camera().requestLog(), order);
    const auto readout = sim::camera().readout();
    // Reading through an empty optional is undefined, so the test stops here if the camera was
    // never programmed.
    ASSERT_TRUE(readout.has_value());
    EXPECT_EQ(readout->binning, 1u);
    EXPECT_EQ(readout->hBlank, 142u);
    EXPECT_EQ(readout->vBlank, 25u);
}

TEST_F(ConnectionTest, OpenUsbTwiceReopensAndProgramsTheDefaultsAgain) {
    ASSERT_EQ(openUSB(0), 1);
    const auto first = lastBlock();
    const OsHandle firstHandle = deviceHandles().deviceHandle.load();
    SetExpoTime(20);
    SetBinning(2);
    ProgramCamera(0);
    // If the changed settings gave the same block as the defaults, the comparison at the end would
    // prove nothing.
    ASSERT_NE(lastBlock(), first);

    EXPECT_EQ(openUSB(0), 1);
    expectOneCameraOpen();
    // A new handle shows that the camera was really reopened, whereas OpenDevice over an open
    // camera keeps the old one.
    EXPECT_NE(deviceHandles().deviceHandle.load(), firstHandle);
    // The first open, the ProgramCamera call and the second open make three.
    EXPECT_EQ(ksim_request_count(REQ_PROGRAM), 3u);
    EXPECT_EQ(lastBlock(), first);
}

// The fault and value go to ksim_set_fault, and found is the text expected after "Found" in the
// message. It is kept as text because the number is shown signed: four bytes of 0xFF come out as
// "-1", not 4294967295.
struct VersionCase {
    const char *name;
    const char *fault;
    long value;
    const char *found;
};
void PrintTo(const VersionCase &c, std::ostream *os) { *os << c.name; }

class VersionMismatchTest : public ConnectionTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionMismatchTest, ShowsTheMessageAndEndsClosed) {
    const VersionCase &c = GetParam();
    ASSERT_EQ(ksim_set_fault(c.fault, c.value), 0);
    testing::internal::CaptureStderr();
    const int result = openUSB(0);
    const std::string shown = testing::internal::GetCapturedStderr();

    EXPECT_EQ(result, 0);
    expectClosedAndReleased();
    // The whole text is compared, so tabs, line breaks and the space before the last line break
    // all count.
    EXPECT_EQ(shown, std::string("KORVELUX CAMERA ERROR\n") +
                         "Incompatible Camera Firmware version detected\n\n\tFound\t" + c.found +
                         "\n\tExpecting\t20121005 \n");
    EXPECT_EQ(ksim_request_count(REQ_PROGRAM), 0u);
}

// When the camera gives no answer, the message shows 99, the number of the query itself, in place
// of a version.
INSTANTIATE_TEST_SUITE_P(Versions, VersionMismatchTest,
                         ::testing::Values(VersionCase{"OlderFirmware", "firmware_version", 20120101, "20120101"},
                                           VersionCase{"AllOnesIsShownSigned", "firmware_version", -1, "-1"},
                                           VersionCase{"NoAnswerShowsTheQuery", "no_version_answer", 1, "99"}),
                         [](const auto &info) { return std::string(info.param.name); });

// A fault that stops openUSB before the version check, so no message is due. For fail_request the
// value is the code of the request to fail; for the other faults used here 1 switches them on.
struct SilentFailure {
    const char *name;
    const char *fault;
    long value;
};
void PrintTo(const SilentFailure &c, std::ostream *os) { *os << c.name; }

class OpenFailureTest : public ConnectionTest, public ::testing::WithParamInterface<SilentFailure> {};

TEST_P(OpenFailureTest, ReturnsZeroQuietlyAndHoldsNothing) {
    const SilentFailure &c = GetParam();
    ASSERT_EQ(ksim_set_fault(c.fault, c.value), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(openUSB(0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    expectClosedAndReleased();
    EXPECT_TRUE(sim::camera().loadWrites().empty());
    EXPECT_EQ(ksim_request_count(REQ_PROGRAM), 0u);
    // No sleep at all means that neither a load nor the programming was begun.
    EXPECT_TRUE(sim::driverSleeps().empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, OpenFailureTest,
                         ::testing::Values(SilentFailure{"NoCamera", "no_camera", 1},
                                           SilentFailure{"PathWontOpen", "refuse_open", 1},
                                           SilentFailure{"NoInterface", "refuse_interface", 1},
                                           // A descriptor that cannot be read says nothing about the
                                           // firmware: no load into a camera that may be running.
                                           SilentFailure{"DescriptorReadFails", "fail_request", REQ_GET_DESCRIPTOR}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ConnectionTest, ABareControllerWhoseDescriptorCannotBeReadGetsNoFirmware) {
    ksim_reset(0);
    // The serial index in the descriptor is what tells a bare controller from a running one. With
    // the read failing, even a controller that really is bare must be left alone.
    ASSERT_EQ(ksim_set_fault("fail_request", REQ_GET_DESCRIPTOR), 0);
    OpenDevice();
    expectClosedAndReleased();
    EXPECT_TRUE(sim::camera().loadWrites().empty());
}

TEST_F(ConnectionTest, ACameraThatNeverComesBackEndsClosed) {
    ksim_reset(0);
    ASSERT_EQ(ksim_set_fault("no_reenumerate", 1), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(openUSB(0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    expectClosedAndReleased();
    // The second attempt finds nothing on the bus.
    EXPECT_EQ(sim::camera().loadWrites(), oneLoad());
    // The waits of a single load, with no settle time after them, because the programming is never
    // reached.
    EXPECT_EQ(sim::driverSleeps(), (Sleeps{100, 100, 5000}));
}

TEST_F(ConnectionTest, AControllerStillBareAfterTwoLoadsEndsClosedWithoutAThirdAttempt) {
    ksim_reset(0);
    ASSERT_EQ(ksim_set_fault("firmware_wont_start", 1), 0);
    EXPECT_EQ(openUSB(0), 0);
    expectClosedAndReleased();
    // The expected writes are two complete loads back to back, each with its own CPU hold and
    // release.
    auto twoLoads = oneLoad();
    const auto second = oneLoad();
    twoLoads.insert(twoLoads.end(), second.begin(), second.end());
    EXPECT_EQ(sim::camera().loadWrites(), twoLoads);
    // One descriptor read for each attempt; a third would mean that a third attempt was made.
    EXPECT_EQ(ksim_request_count(REQ_GET_DESCRIPTOR), 2u);
    EXPECT_EQ(sim::driverSleeps(), (Sleeps{100, 100, 5000, 100, 100, 5000}));
}

struct PathCase {
    long length;
    bool opens;
};
void PrintTo(const PathCase &c, std::ostream *os) { *os << c.length; }

class DevicePathTest : public ConnectionTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(DevicePathTest, PathsAreCutTo1023CharactersAndACutPathDoesNotOpen) {
    const PathCase &c = GetParam();
    ASSERT_EQ(ksim_set_fault("device_path_length", c.length), 0);
    OpenDevice();
    EXPECT_EQ(deviceOpen(), c.opens);
    // The stored path is checked even when the open failed. A length of 1022 stays 1022, while
    // 1024 and 4000 both become 1023. The constant is a long because std::min needs both arguments
    // of one type.
    EXPECT_EQ(std::strlen(deviceHandles().devicePath.data()), static_cast<std::size_t>(std::min(c.length, 1023L)));
    if (!c.opens) expectClosedAndReleased();
}

// 1023 is the longest path kept whole and 1024 the shortest that is cut, so these two pin the
// limit from both sides.
INSTANTIATE_TEST_SUITE_P(Lengths, DevicePathTest,
                         ::testing::Values(PathCase{1022, true}, PathCase{1023, true}, PathCase{1024, false},
                                           PathCase{4000, false}),
                         [](const auto &info) { return "Length" + std::to_string(info.param.length); });

TEST_F(ConnectionTest, OpenDeviceOpensWithoutVersionCheckOrProgramming) {
    // openUSB would refuse this version, so an open camera below shows that OpenDevice never
    // looked at it.
    ASSERT_EQ(ksim_set_fault("firmware_version", 1), 0);
    OpenDevice();
    expectOneCameraOpen();
    EXPECT_EQ(ksim_request_count(REQ_QUERY), 0u);
    EXPECT_EQ(ksim_request_count(REQ_PROGRAM), 0u);
}

TEST_F(ConnectionTest, OpenDeviceOverAnOpenCameraKeepsItsHandles) {
    OpenDevice();
    const OsHandle device = deviceHandles().deviceHandle.load();
    const OsHandle usbInterface = deviceHandles().usbInterface.load();
    // The second call must neither leak a second pair of handles nor replace the first pair.
    OpenDevice();
    expectOneCameraOpen();
    EXPECT_EQ(deviceHandles().deviceHandle.load(), device);
    EXPECT_EQ(deviceHandles().usbInterface.load(), usbInterface);
}

} // namespace
} // namespace korvelux::test
