// library_test.cpp: the shared libkorvelux on libusb, through its entry points only, against the emulated camera.
#include "fixtures/emulated_bus.h"

#include "support/test_pattern.h"

#include "korvelux/korvelux.h"
#include "sim/sim_camera.h"
#include "wire/request_codes.h"

#include <gtest/gtest.h>

#include <semaphore.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace korvelux::usbfs {
namespace {

using test::patternMismatch;

// Drives the library through its C entry points and judges the outcome by return values, by the
// transfers in the emulated bus's wire log and by what the simulated camera recorded. Driver and
// bus are shared by the whole process, so LibraryTest closes the driver before and after a test
// and empties the log. FrameTest builds on it with a camera already open and sending a test
// pattern that received frames are compared with. The usual order is plug, set faults, open, clear
// the log, act, then read the log.
constexpr std::uint32_t SIM_FIRMWARE_VERSION = 20121005;
// Counts the table's records only; the load test adds two for the CPUCS writes around them.
constexpr std::size_t FIRMWARE_RECORDS = 342;
// Bytes each bulk IN read asks for (327,680), whatever the frame size: even a 64 by 20 frame is
// read with one full chunk.
constexpr std::uint32_t READ_CHUNK = 0x50000;
// Guards against a hang, never against a slow machine.
constexpr int HANG_GUARD_SECONDS = 60;

// Polls every 2 ms and returns false once the guard time has passed, so a stuck exposure becomes a
// failed assertion in the caller rather than an endless test run.
bool waitUntilIdle() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(HANG_GUARD_SECONDS);
    while (isExposing() != 0) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class LibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        closeUSB();
        bus().useFrameStream(true);
        bus().clearWireLog();
    }
    void TearDown() override { closeUSB(); }

    static EmulatedBus &bus() { return EmulatedBus::instance(); }
    // Keeps the log's order, so an index into this list matches the same index in requests().
    static std::vector<WireRecord> controls() {
        std::vector<WireRecord> found;
        for (const WireRecord &r : bus().wireLog())
            if (r.kind == WireRecord::Control) found.push_back(r);
        return found;
    }
    static std::vector<std::uint8_t> requests() {
        std::vector<std::uint8_t> codes;
        for (const WireRecord &r : controls())
            codes.push_back(r.request);
        return codes;
    }
    void plug(bool firmwareRunning) {
        bus().plug(firmwareRunning);
        // Cleared after the plug, so that the log starts with what the test itself causes on the
        // new camera.
        bus().clearWireLog();
    }
};

TEST_F(LibraryTest, OpenUsbOnARunningCameraChecksTheVersionAndProgramsTheDefaults) {
    plug(true);
    ASSERT_EQ(openUSB(0), 1);
    // The order matters below: sent[1] is the version query and sent[3] the program request whose
    // data stage is compared with the camera's block.
    const std::vector<std::uint8_t> expected{REQ_GET_DESCRIPTOR, REQ_QUERY, REQ_HIGH_VOLUME, REQ_PROGRAM};
    EXPECT_EQ(requests(), expected);
    const auto sent = controls();
    EXPECT_EQ(sent[1].index, FIRMWARE_VERSION_QUERY);
    const auto block = sim::camera().lastBlock();
    ASSERT_TRUE(block.has_value());
    // With both end iterators given, a data stage of a different length fails as well as one with
    // different bytes.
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
    // 342 records plus a write of 1 to CPUCS before them and a write of 0 after them, 344 in all.
    ASSERT_EQ(loads.size(), FIRMWARE_RECORDS + 2);
    EXPECT_EQ(loads.front().value, CPUCS_ADDRESS);
    EXPECT_EQ(loads.front().data, std::vector<std::uint8_t>{1});
    EXPECT_EQ(loads.back().value, CPUCS_ADDRESS);
    EXPECT_EQ(loads.back().data, std::vector<std::uint8_t>{0});
    EXPECT_EQ(loads[1].value, 0x0200); // records go out in table order
    EXPECT_EQ(loads[1].data.size(), 4u);
    // Every load reached the bare controller; the version query the camera.
    const std::uint32_t bare = loads.front().generation;
    for (const WireRecord &r : loads)
        EXPECT_EQ(r.generation, bare);
    const auto query = std::find_if(sent.begin(), sent.end(), [](const auto &r) { return r.request == REQ_QUERY; });
    ASSERT_NE(query, sent.end());
    EXPECT_NE(query->generation, bare);
    EXPECT_EQ(DEBUG(99), static_cast<int>(SIM_FIRMWARE_VERSION));
}

TEST_F(LibraryTest, AWrongFirmwareVersionIsShownAndLeavesTheDriverClosed) {
    plug(true);
    sim::setFault(sim::Fault::FirmwareVersion, 20100101);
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
    // The descriptor read is the sole control request here: no version query and no programming,
    // unlike openUSB.
    EXPECT_EQ(checkdevice(0), 1);
    EXPECT_EQ(DEBUG(99), -1);
    EXPECT_EQ(requests(), std::vector<std::uint8_t>{REQ_GET_DESCRIPTOR});
}

TEST_F(LibraryTest, WithNoCameraOnTheBusNothingOpens) {
    plug(true);
    // Plugging first gives unplug a current device to remove, whichever test ran before.
    bus().unplug();
    EXPECT_EQ(openUSB(0), 0);
    EXPECT_EQ(checkdevice(0), 0);
    EXPECT_EQ(DEBUG(99), -1);
    // With the driver closed the result is 1; an open driver whose camera has gone returns 0
    // instead.
    EXPECT_EQ(GuideCommand(1, 10), 1);
}

TEST_F(LibraryTest, GuidePulsesAndTheAbortByteReachTheOpenCamera) {
    plug(true);
    ASSERT_EQ(openUSB(0), 1);
    bus().clearWireLog();
    EXPECT_EQ(GuideCommand(0x0A, 150), 0);
    EXPECT_EQ(CancelGuide(1, 1), 0);
    CancelExposure();
    // CancelExposure adds nothing to this list, because its abort byte travels as a bulk OUT
    // transfer, checked further down.
    const std::vector<std::uint8_t> expected{REQ_GUIDE, REQ_GUIDE_STOP_BOTH};
    EXPECT_EQ(requests(), expected);
    const auto guide = sim::camera().guide();
    EXPECT_EQ(guide.direction, 0x0A);
    // The 150 passed in arrives as 1500, ten times as much, and direction 0x0A sets both
    // durations.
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
    // Three results tell the states apart: the firmware version when the camera answers, the
    // argument 99 when the driver is open but the camera is gone, and -1 when it is closed.
    EXPECT_EQ(DEBUG(99), 99); // the query went nowhere
    EXPECT_EQ(GuideCommand(1, 10), 0);
    CancelExposure();
    closeUSB();
    EXPECT_EQ(DEBUG(99), -1);
    plug(true);
    EXPECT_EQ(openUSB(0), 1);
    EXPECT_EQ(DEBUG(99), static_cast<int>(SIM_FIRMWARE_VERSION));
}

class FrameTest : public LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        plug(true);
        ASSERT_EQ(sim::setFault("test_pattern", 1), true);
        ASSERT_EQ(openUSB(0), 1);
        bus().clearWireLog();
    }
    // Counts the reads logged since the last clear and checks the size of each on the way, so a
    // wrong chunk length fails the calling test too.
    static std::size_t readsSubmitted() {
        std::size_t n = 0;
        for (const WireRecord &r : bus().wireLog())
            if (r.kind == WireRecord::BulkInSubmitted) {
                EXPECT_EQ(r.bulkLength, READ_CHUNK);
                ++n;
            }
        return n;
    }
};

TEST_F(FrameTest, ExposuresDeliverTheTestPatternExactly) {
    // The image size is the frame size divided by the binning, as 200 by 40 binned by 2 gives 100
    // by 20. A reads value of 0 stands for "more than one", used for the 1000 by 900 frame: its
    // 900,000 pixels exceed one chunk even at a byte each.
    struct Case {
        unsigned x, y, width, height, binning, imageWidth, imageHeight;
        std::size_t reads;
    };
    // The pattern depends on the frame number, which keeps rising across the cases because they
    // share one camera.
    unsigned frame = 0;
    for (const Case c : {Case{0, 0, 64, 20, 1, 64, 20, 1}, Case{10, 7, 101, 37, 1, 101, 37, 1},
                         Case{0, 0, 200, 40, 2, 100, 20, 1}, Case{100, 50, 1000, 900, 1, 1000, 900, 0}}) {
        SetFrame(c.x, c.y, c.width, c.height);
        SetBinning(c.binning);
        SetExpoTime(5);
        bus().clearWireLog();
        Exposure(nullptr);
        EXPECT_EQ(patternMismatch(getbufptr(), c.imageWidth, c.imageHeight, frame), "") << c.width << "x" << c.height;
        if (c.reads != 0)
            EXPECT_EQ(readsSubmitted(), c.reads);
        else
            EXPECT_GT(readsSubmitted(), 1u); // a frame of several chunks
        ++frame;
    }
}

TEST_F(FrameTest, AThreadedExposureReleasesTheSemaphoreOncePerFrame) {
    sem_t done;
    ASSERT_EQ(sem_init(&done, 0, 0), 0);
    ExposureSemaphore(&done);
    SetFrame(0, 0, 64, 20);
    SetExpoTime(5);
    for (unsigned frame = 0; frame < 2; ++frame) {
        ThreadedExposure(nullptr);
        timespec until{};
        // sem_timedwait takes an absolute CLOCK_REALTIME deadline, so a retry after EINTR does not
        // lengthen the wait.
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += HANG_GUARD_SECONDS;
        int rc = 0;
        while ((rc = sem_timedwait(&done, &until)) != 0 && errno == EINTR) {
        }
        ASSERT_EQ(rc, 0);
        // The semaphore alone is not taken as the end: the buffer is read and the next exposure
        // started only once isExposing reports 0.
        ASSERT_TRUE(waitUntilIdle());
        EXPECT_EQ(patternMismatch(getbufptr(), 64, 20, frame), "");
    }
    int extra = 0;
    // Two frames were waited for, so any count left over would be a surplus release.
    sem_getvalue(&done, &extra);
    EXPECT_EQ(extra, 0);
    // The semaphore lives on this stack frame, so the driver must let go of it before it is
    // destroyed.
    ExposureSemaphore(nullptr);
    sem_destroy(&done);
}

TEST_F(FrameTest, AnUnplugMidFrameEndsTheExposureCleanly) {
    struct Case {
        const char *how;
        bool byFault;
    };
    for (const Case c : {Case{"the camera leaves after 5000 bytes", true}, Case{"the cable is pulled", false}}) {
        SCOPED_TRACE(c.how);
        SetFrame(0, 0, 640, 480);
        // The short exposure lets data flow until the fault strikes at 5000 bytes; the long one
        // keeps reads pending while the cable is pulled.
        SetExpoTime(c.byFault ? 5 : 60000);
        if (c.byFault) sim::setFault(sim::Fault::UnplugAfterBytes, 5000);
        ThreadedExposure(nullptr);
        if (!c.byFault) {
            // Without a read in flight, the unplug could come before the exposure had reached the
            // bus.
            while (bus().pendingBulkIn() == 0)
                std::this_thread::yield();
            bus().unplug();
        }
        EXPECT_TRUE(waitUntilIdle());
        EXPECT_EQ(DEBUG(99), 99); // the camera is gone
        closeUSB();
        plug(true);
        ASSERT_EQ(sim::setFault("test_pattern", 1), true);
        ASSERT_EQ(openUSB(0), 1);
    }
}

TEST_F(FrameTest, CloseUsbDuringAThreadedExposureStopsTheReadsAndTheCameraOpensAgain) {
    SetFrame(0, 0, 640, 480);
    SetExpoTime(60000);
    ThreadedExposure(nullptr);
    while (bus().pendingBulkIn() == 0)
        std::this_thread::yield();
    // Cleared once a read is pending, so the bulk OUT writes counted below are those from closeUSB
    // onwards.
    bus().clearWireLog();
    closeUSB();
    // Checked without waiting: closeUSB must have ended the exposure and its reads by the time it
    // returns.
    EXPECT_EQ(isExposing(), 0);
    EXPECT_EQ(bus().pendingBulkIn(), 0u);
    std::vector<WireRecord> written;
    for (const WireRecord &r : bus().wireLog())
        if (r.kind == WireRecord::BulkOut) written.push_back(r);
    ASSERT_EQ(written.size(), 1u); // the abort byte went out before the device was let go
    EXPECT_EQ(written[0].data, std::vector<std::uint8_t>{ABORT_BYTE});
    // A fresh camera: what the old one does with a frame it was still taking
    // is its firmware's business.
    plug(true);
    ASSERT_EQ(sim::setFault("test_pattern", 1), true);
    ASSERT_EQ(openUSB(0), 1);
    SetFrame(0, 0, 64, 20);
    SetExpoTime(5);
    Exposure(nullptr);
    EXPECT_EQ(isExposing(), 0);
    // Frame number 0 again, since the replacement camera starts its own count.
    EXPECT_EQ(patternMismatch(getbufptr(), 64, 20, 0), "");
}

} // namespace
} // namespace korvelux::usbfs
