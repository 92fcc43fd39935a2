// connection_sim_controller_test.cpp: the simulated camera's bare controller, its load request and re-enumeration.
#include "support/sim_camera_fixture.h"

#include "sim/sim_clock.h"
#include "support/opened_device.h"
#include "wire/firmware_image.h"
#include "wire/request_codes.h"

#include <ostream>
#include <string>
#include <vector>

namespace korvelux::test {
namespace {

// Plays the driver's part by hand, sending load requests straight to the simulated camera and
// watching whether it leaves the bus and returns with firmware running. A good load holds the CPU,
// writes the image records and releases the CPU, and the release decides the outcome. The
// descriptor's serial index tells the states apart: zero for a bare controller, non-zero for a
// running camera, and -1 from the helper when nothing answers. Tests that look at the gap slow
// camera time before the release and let it pass afterwards.
class BareControllerTest : public SimCameraTest {
  protected:
    // The data comes by value because control() is handed a writable pointer. The result says
    // whether the camera took the request; the helpers below ignore it and leave the judging to
    // the tests.
    static bool loadRequest(std::uint16_t address, std::vector<std::uint8_t> data) {
        sim::ControlSetup setup;
        setup.requestType = REQUEST_TYPE_VENDOR_OUT;
        setup.request = REQ_FIRMWARE_LOAD;
        setup.value = address;
        setup.length = static_cast<std::uint16_t>(data.size());
        std::uint32_t transferred = 0;
        return sim::camera().control(setup, data.data(), transferred);
    }
    // A hold also starts a new load, so whatever was written before it no longer counts.
    static void holdCpu() { loadRequest(CPUCS_ADDRESS, {1}); }
    static void releaseCpu() { loadRequest(CPUCS_ADDRESS, {0}); }
    // Collects the records up to the first one whose type is not 0, so the image must end with
    // such a record. With 342 records and skipLast 1, the last index sent is 340, which makes 341
    // writes.
    static void writeRecords(std::size_t skipLast = 0) {
        std::vector<const FirmwareRecord *> records;
        for (const FirmwareRecord *r = firmwareImage; r->type == 0; ++r)
            records.push_back(r);
        // Adding on the left instead of subtracting on the right keeps the unsigned sum from
        // wrapping when skipLast exceeds the number of records.
        for (std::size_t i = 0; i + skipLast < records.size(); ++i)
            loadRequest(records[i]->address, {records[i]->data, records[i]->data + records[i]->length});
    }
    // The standard request for the 18-byte device descriptor.
    static sim::ControlSetup descriptorRequest() {
        sim::ControlSetup setup;
        setup.requestType = REQUEST_TYPE_STANDARD_IN;
        setup.request = REQ_GET_DESCRIPTOR;
        setup.value = DEVICE_DESCRIPTOR_VALUE;
        setup.length = DEVICE_DESCRIPTOR_BYTES;
        return setup;
    }
    // A descriptor byte lies between 0 and 255, so -1 cannot be mistaken for an index.
    static int serialIndex() {
        std::array<std::uint8_t, 18> info{};
        std::uint32_t transferred = 0;
        if (!sim::camera().control(descriptorRequest(), info.data(), transferred)) return -1;
        return info[DESCRIPTOR_SERIAL_INDEX];
    }
    // Camera time crawls, so a device that left the bus cannot be back
    // before the test looks; passTime then jumps well beyond the delay.
    static void freezeTime() { ksim_set_time_scale(0.001); }
    // The fast scale stays in force afterwards, so a test that needs slow time again has to call
    // freezeTime() once more.
    static void passTime(double cameraMs) {
        ksim_set_time_scale(1e6);
        sim::simClock().sleepMs(cameraMs);
    }
};

TEST_F(BareControllerTest, DescriptorSerialIsZeroOnlyWithoutFirmware) {
    ksim_reset(0);
    EXPECT_EQ(serialIndex(), 0);
    EXPECT_FALSE(sim::camera().firmwareRunning());
    ksim_reset(1);
    EXPECT_NE(serialIndex(), 0);
}

TEST_F(BareControllerTest, BareControllerAnswersNoCameraRequests) {
    ksim_reset(0);
    // Gives the camera a version to report, so the refusal below comes from the missing firmware
    // and not from a missing answer.
    EXPECT_EQ(ksim_set_fault("firmware_version", 20121005), 0);
    std::array<std::uint8_t, 4> answer{};
    sim::ControlSetup query;
    query.requestType = REQUEST_TYPE_VENDOR_IN;
    query.request = REQ_QUERY;
    query.index = 99;
    query.length = 4;
    std::uint32_t transferred = 0;
    EXPECT_FALSE(sim::camera().control(query, answer.data(), transferred));
}

TEST_F(BareControllerTest, WholeImageBetweenHoldAndReleaseComesBackRunningAfterTheDelay) {
    ksim_reset(0);
    const std::uint32_t before = sim::camera().generation();
    freezeTime();
    holdCpu();
    writeRecords();
    EXPECT_TRUE(sim::camera().present()) << "the controller stays while its CPU is held";
    releaseCpu();
    EXPECT_FALSE(sim::camera().present());
    EXPECT_EQ(serialIndex(), -1) << "a device off the bus answers nothing";
    // The generation changes twice, once when the device leaves and once when it returns, so both
    // values are kept for comparison.
    const std::uint32_t gone = sim::camera().generation();
    EXPECT_NE(gone, before);

    passTime(sim::REENUMERATION_DELAY_MS + 1);
    EXPECT_TRUE(sim::camera().present());
    EXPECT_TRUE(sim::camera().firmwareRunning());
    EXPECT_NE(serialIndex(), 0);
    EXPECT_NE(sim::camera().generation(), gone);
}

// Each case departs from a good load in one way only, so a failure points to the check that missed
// it.
struct WrongLoad {
    const char *name;
    bool hold;
    std::size_t skipLast;
    std::uint16_t extraAddress; // 0: none
    bool corrupt;
};
void PrintTo(const WrongLoad &c, std::ostream *os) { *os << c.name; }

class WrongLoadTest : public BareControllerTest, public ::testing::WithParamInterface<WrongLoad> {};

TEST_P(WrongLoadTest, LeavesTheControllerBareOnTheBus) {
    const WrongLoad &c = GetParam();
    ksim_reset(0);
    freezeTime();
    if (c.hold) holdCpu();
    writeRecords(c.skipLast);
    if (c.extraAddress != 0) loadRequest(c.extraAddress, {0x5A});
    // Overwrites the first image byte after the whole image is in place. Flipping the lowest bit
    // makes the value differ whatever the byte is, for example 0x42 becomes 0x43.
    if (c.corrupt) loadRequest(firmwareImage[0].address, {static_cast<std::uint8_t>(firmwareImage[0].data[0] ^ 1)});
    releaseCpu();
    // Ten delays are enough for a controller that had wrongly left the bus to be back, where the
    // checks below would find it running.
    passTime(10 * sim::REENUMERATION_DELAY_MS);
    EXPECT_TRUE(sim::camera().present());
    EXPECT_FALSE(sim::camera().firmwareRunning());
    EXPECT_EQ(serialIndex(), 0);
}

INSTANTIATE_TEST_SUITE_P(Loads, WrongLoadTest,
                         ::testing::Values(WrongLoad{"LastRecordMissing", true, 1, 0, false},
                                           WrongLoad{"OneByteWrong", true, 0, 0, true},
                                           WrongLoad{"ByteOutsideTheImage", true, 0, 0x3000, false},
                                           WrongLoad{"CpuNeverHeld", false, 0, 0, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(BareControllerTest, ANewHoldForgetsAnEarlierWrongLoad) {
    ksim_reset(0);
    freezeTime();
    holdCpu();
    loadRequest(0x3000, {0x5A});
    releaseCpu();
    // The wrong load must leave the controller on the bus, or the second hold would have nothing
    // to answer it.
    ASSERT_TRUE(sim::camera().present());
    holdCpu();
    writeRecords();
    releaseCpu();
    EXPECT_FALSE(sim::camera().present());
    passTime(sim::REENUMERATION_DELAY_MS + 1);
    EXPECT_TRUE(sim::camera().firmwareRunning());
}

TEST_F(BareControllerTest, LoadRequestsAreRecordedInOrder) {
    ksim_reset(0);
    holdCpu();
    loadRequest(0x1234, {1, 2, 3});
    // The CPU hold is recorded like any other write, which is why two requests are counted.
    EXPECT_EQ(sim::camera().loadWrites(), (std::vector<sim::MemoryWrite>{{CPUCS_ADDRESS, {1}}, {0x1234, {1, 2, 3}}}));
    EXPECT_EQ(ksim_request_count(REQ_FIRMWARE_LOAD), 2u);
}

TEST_F(BareControllerTest, NoReenumerateFaultKeepsTheDeviceOffTheBus) {
    ksim_reset(0);
    ASSERT_EQ(ksim_set_fault("no_reenumerate", 1), 0);
    holdCpu();
    writeRecords();
    releaseCpu();
    // No slowed time is needed here, because the device must stay away however much time passes.
    passTime(100 * sim::REENUMERATION_DELAY_MS);
    EXPECT_FALSE(sim::camera().present());
}

TEST_F(BareControllerTest, FirmwareWontStartFaultKeepsTheControllerBare) {
    ksim_reset(0);
    ASSERT_EQ(ksim_set_fault("firmware_wont_start", 1), 0);
    holdCpu();
    writeRecords();
    releaseCpu();
    passTime(10 * sim::REENUMERATION_DELAY_MS);
    EXPECT_TRUE(sim::camera().present());
    // The load was complete and correct, yet the serial index still reads zero, so a driver has to
    // look again after loading.
    EXPECT_EQ(serialIndex(), 0);
}

TEST_F(BareControllerTest, HandlesOfTheBareControllerStayDeadAfterItComesBack) {
    ksim_reset(0);
    UsbHost &host = usbHost();
    std::string path;
    ASSERT_EQ(host.findFirstDevicePath(path), UsbOutcome::Done);
    // Both handles are taken while the controller is bare, so they belong to the device that the
    // release below sends off the bus.
    const OsHandle device = test::openedDevice(host, path.c_str());
    OsHandle usbInterface = INVALID_OS_HANDLE;
    ASSERT_EQ(host.initializeInterface(device, usbInterface), UsbOutcome::Done);
    holdCpu();
    writeRecords();
    releaseCpu();
    passTime(sim::REENUMERATION_DELAY_MS + 1);
    ASSERT_TRUE(sim::camera().present());

    std::array<std::uint8_t, 18> info{};
    std::uint32_t transferred = 0;
    const sim::ControlSetup request = descriptorRequest();
    // The same request in the driver's own type, so it goes through the host and the old handle
    // instead of straight to the camera.
    const SetupPacket setup{request.requestType, request.request, request.value, request.index, request.length};
    EXPECT_NE(host.controlTransfer(usbInterface, setup, info.data(), transferred), UsbOutcome::Done);
    OsHandle fresh = INVALID_OS_HANDLE;
    // The old device handle is dead as well and cannot be used to get a new interface.
    EXPECT_NE(host.initializeInterface(device, fresh), UsbOutcome::Done);
    // Dead handles still have to be given back; only then does the count of held handles return to
    // zero.
    host.freeInterface(usbInterface);
    host.closeDevice(device);
    EXPECT_EQ(sim::heldHandles(), sim::HandleCounts{});
}

TEST_F(BareControllerTest, ConnectionFaultsAreKnownByName) {
    for (const char *name : {"no_camera", "refuse_open", "refuse_interface", "device_path_length", "no_reenumerate",
                             "firmware_wont_start"})
        EXPECT_EQ(ksim_set_fault(name, 0), 0) << name;
    EXPECT_EQ(ksim_set_fault("no_such_fault", 1), -1);
}

} // namespace
} // namespace korvelux::test
