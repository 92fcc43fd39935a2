// library_test.cpp: the shared libkorvelux on libusb, through its entry points only, against the emulated camera.
#include "usbfs/emulated_bus.h"

#include "korvelux/korvelux.h"
#include "sim/camera_model.h"
#include "sim/faults.h"
#include "usb/request_codes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace korvelux::usbfs {
namespace {

constexpr std::uint32_t SIM_FIRMWARE_VERSION = 20121005;
constexpr std::size_t FIRMWARE_RECORDS = 342;

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        closeUSB();
        bus().clearWireLog();
    }
    void TearDown() override { closeUSB(); }

    static EmulatedBus &bus() { return EmulatedBus::instance(); }
    static std::vector<WireRecord> controls() {
        std::vector<WireRecord> found;
        for (const WireRecord &r : bus().wireLog())
            if (r.kind == WireRecord::Control) found.push_back(r);
        return found;
    }
    static std::vector<std::uint8_t> requests() {
        std::vector<std::uint8_t> codes;
        for (const WireRecord &r : controls()) codes.push_back(r.request);
        return codes;
    }
    void plug(bool firmwareRunning) {
        bus().plug(firmwareRunning);
        bus().clearWireLog();
    }
};

TEST_F(LibraryTest, OpenUsbOnARunningCameraChecksTheVersionAndProgramsTheDefaults) {
    plug(true);
    ASSERT_EQ(openUSB(0), 1);
    const std::vector<std::uint8_t> expected{REQ_GET_DESCRIPTOR, REQ_QUERY, REQ_HIGH_VOLUME, REQ_PROGRAM};
    EXPECT_EQ(requests(), expected);
    const auto sent = controls();
    EXPECT_EQ(sent[1].index, FIRMWARE_VERSION_QUERY);
    const auto block = sim::camera().lastBlock();
    ASSERT_TRUE(block.has_value());
    EXPECT_TRUE(std::equal(block->begin(), block->end(), sent[3].data.begin(), sent[3].data.end()));
    EXPECT_EQ(DEBUG(99), static_cast<int>(SIM_FIRMWARE_VERSION));
}

TEST_F(LibraryTest, OpenUsbLoadsTheFirmwareIntoABareControllerWhichComesBackRunningIt) {
    plug(false);
    const std::uint8_t bareAddress = bus().deviceAddress();
    ASSERT_EQ(openUSB(0), 1);
    EXPECT_NE(bus().deviceAddress(), bareAddress); // a new device on the bus

    const auto sent = controls();
    std::vector<WireRecord> loads;
    for (const WireRecord &r : sent)
        if (r.request == REQ_FIRMWARE_LOAD) loads.push_back(r);
    ASSERT_EQ(loads.size(), FIRMWARE_RECORDS + 2);
    EXPECT_EQ(loads.front().value, CPUCS_ADDRESS);
    EXPECT_EQ(loads.front().data, std::vector<std::uint8_t>{1});
    EXPECT_EQ(loads.back().value, CPUCS_ADDRESS);
    EXPECT_EQ(loads.back().data, std::vector<std::uint8_t>{0});
    EXPECT_EQ(loads[1].value, 0x0200); // records go out in table order
    EXPECT_EQ(loads[1].data.size(), 4u);
    // Every load reached the bare controller; the version query the camera.
    const std::uint32_t bare = loads.front().generation;
    for (const WireRecord &r : loads) EXPECT_EQ(r.generation, bare);
    const auto query = std::find_if(sent.begin(), sent.end(), [](const auto &r) { return r.request == REQ_QUERY; });
    ASSERT_NE(query, sent.end());
    EXPECT_NE(query->generation, bare);
    EXPECT_EQ(DEBUG(99), static_cast<int>(SIM_FIRMWARE_VERSION));
}

TEST_F(LibraryTest, AWrongFirmwareVersionIsShownAndLeavesTheDriverClosed) {
    plug(true);
    sim::setFault(sim::fault::FIRMWARE_VERSION, 20100101);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(openUSB(0), 0);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("KORVELUX CAMERA ERROR"), std::string::npos) << said;
    EXPECT_NE(said.find("Incompatible Camera Firmware version detected\n\n\tFound\t20100101\n\tExpecting\t20121005 "),
              std::string::npos)
        << said;
    EXPECT_EQ(DEBUG(99), -1);
}

TEST_F(LibraryTest, CheckdeviceFindsTheCameraAndLeavesTheDriverClosed) {
    plug(true);
    EXPECT_EQ(checkdevice(0), 1);
    EXPECT_EQ(DEBUG(99), -1);
    EXPECT_EQ(requests(), std::vector<std::uint8_t>{REQ_GET_DESCRIPTOR});
}

TEST_F(LibraryTest, WithNoCameraOnTheBusNothingOpens) {
    plug(true);
    bus().unplug();
    EXPECT_EQ(openUSB(0), 0);
    EXPECT_EQ(checkdevice(0), 0);
    EXPECT_EQ(DEBUG(99), -1);
    EXPECT_EQ(GuideCommand(1, 10), 1);
}

TEST_F(LibraryTest, GuidePulsesAndTheAbortByteReachTheOpenCamera) {
    plug(true);
    ASSERT_EQ(openUSB(0), 1);
    bus().clearWireLog();
    EXPECT_EQ(GuideCommand(0x0A, 150), 0);
    EXPECT_EQ(CancelGuide(1, 1), 0);
    CancelExposure();
    const std::vector<std::uint8_t> expected{REQ_GUIDE, REQ_GUIDE_STOP_BOTH};
    EXPECT_EQ(requests(), expected);
    const auto guide = sim::camera().guide();
    EXPECT_EQ(guide.direction, 0x0A);
    EXPECT_EQ(guide.xDuration, 1500);
    EXPECT_EQ(guide.yDuration, 1500);
    std::vector<WireRecord> written;
    for (const WireRecord &r : bus().wireLog())
        if (r.kind == WireRecord::BulkOut) written.push_back(r);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].data, std::vector<std::uint8_t>{ABORT_BYTE});
}

TEST_F(LibraryTest, ACameraUnpluggedWhileOpenFailsQuietlyAndOpensAgainWhenBack) {
    plug(true);
    ASSERT_EQ(openUSB(0), 1);
    bus().unplug();
    EXPECT_EQ(DEBUG(99), 99); // the query went nowhere
    EXPECT_EQ(GuideCommand(1, 10), 0);
    CancelExposure();
    closeUSB();
    EXPECT_EQ(DEBUG(99), -1);
    plug(true);
    EXPECT_EQ(openUSB(0), 1);
    EXPECT_EQ(DEBUG(99), static_cast<int>(SIM_FIRMWARE_VERSION));
}

} // namespace
} // namespace korvelux::usbfs
