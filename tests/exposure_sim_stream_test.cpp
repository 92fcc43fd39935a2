// exposure_sim_stream_test.cpp: the simulated camera's bulk stream, read directly as a backend would.
#include "support/exposure_fixture.h"

#include "exposure/exposure_state.h"
#include "sim/sim_camera.h"
#include "usb/device_handles.h"
#include "wire/request_codes.h"

#include <vector>

namespace korvelux::test {
namespace {

// A 64 x 20 window exposed 10 ms: lines of 64 + 142 + 371 = 577 bytes,
// 11,540 bytes a frame. The frame (47 lines, 1 ms) is shorter than the
// exposure, so the camera exposes 9 ms plus 46 lines of 577 clocks, 10.106 ms
// in all, and the pipe time-out is 9 + 2000 ms.
class SimStream : public ExposureTest {
  protected:
    void SetUp() override {
        ExposureTest::SetUp();
        openCamera();
        requestWindow({0, 0, 64, 20, 1});
        ProgramCamera(0);
        stream.createSlots(MAX_READ_SLOTS);
    }

    sim::BulkReadResult readAndWait(unsigned slot, std::uint8_t *target, std::uint32_t length) {
        EXPECT_TRUE(stream.startRead(slot, target, length));
        EXPECT_TRUE(stream.wait(slot, 60000));
        return stream.result(slot);
    }

    sim::FrameStream &stream = sim::frameStream();
};

TEST_F(SimStream, AFrameFillsTheReadsInOrderAndEndsShortOnItsLastByte) {
    std::vector<std::uint8_t> buffer(15000);
    for (unsigned slot = 0; slot < 3; ++slot)
        ASSERT_TRUE(stream.startRead(slot, buffer.data() + slot * 5000, 5000));
    ASSERT_TRUE(stream.wait(2, 60000));
    const std::uint32_t expected[] = {5000, 5000, 1540};
    for (unsigned slot = 0; slot < 3; ++slot) {
        EXPECT_EQ(stream.result(slot).status, sim::BulkReadStatus::Completed);
        EXPECT_EQ(stream.result(slot).bytes, expected[slot]);
    }
    EXPECT_EQ(buffer[577 * 19 + 63], (63 + 3 * 19) % 256); // last image byte of the last line
    EXPECT_EQ(buffer[11539], 0xB1);
}

TEST_F(SimStream, TheStreamWaitsForTheNextReadAndGoesOnWhereItStopped) {
    std::vector<std::uint8_t> first(5000), rest(10000, 0);
    EXPECT_EQ(readAndWait(0, first.data(), 5000).bytes, 5000u);
    const sim::BulkReadResult r = readAndWait(1, rest.data(), 10000);
    EXPECT_EQ(r.status, sim::BulkReadStatus::Completed);
    EXPECT_EQ(r.bytes, 6540u);
    EXPECT_EQ(rest[0], 0xB1);         // stream byte 5000: line 8, column 384, in the blanking
    EXPECT_EQ(rest[5193 - 5000], 27); // line 9, column 0: 3 x 9
    EXPECT_EQ(stream.framesStarted(), 1u);
}

TEST_F(SimStream, ThePipeTimeOutEndsAReadWithWhatItGot) {
    // 2.4 bytes per ms: (2009 - 10.106) ms of streaming give 4,797 bytes.
    ASSERT_EQ(ksim_set_fault("slow_stream", 10000), 0);
    std::vector<std::uint8_t> buffer(11540);
    const sim::BulkReadResult r = readAndWait(0, buffer.data(), 11540);
    EXPECT_EQ(r.status, sim::BulkReadStatus::TimedOut);
    EXPECT_EQ(r.bytes, 4797u);
}

TEST_F(SimStream, TheAbortByteDropsTheFrameAndEndsPendingReadsShort) {
    // A minute's exposure in real time: no byte can come before the abort.
    SetExpoTime(60000);
    ProgramCamera(0);
    ksim_set_time_scale(1.0);
    std::vector<std::uint8_t> buffer(10000);
    ASSERT_TRUE(stream.startRead(0, buffer.data(), 5000));
    ASSERT_TRUE(stream.startRead(1, buffer.data() + 5000, 5000));
    CancelExposure();
    for (unsigned slot = 0; slot < 2; ++slot) {
        ASSERT_TRUE(stream.wait(slot, 0));
        EXPECT_EQ(stream.result(slot).status, sim::BulkReadStatus::Completed);
        EXPECT_EQ(stream.result(slot).bytes, 0u);
    }
    // The next read starts the next frame; cancelling it leaves that frame waiting.
    ASSERT_TRUE(stream.startRead(0, buffer.data(), 5000));
    EXPECT_EQ(stream.framesStarted(), 2u);
    stream.abortReads();
    ASSERT_TRUE(stream.wait(0, 0));
    EXPECT_EQ(stream.result(0).status, sim::BulkReadStatus::Cancelled);
}

TEST_F(SimStream, AnUnpluggedCameraEndsPendingReadsAndRefusesNewOnes) {
    ASSERT_EQ(ksim_set_fault("stall_reads", 1), 0);
    std::vector<std::uint8_t> buffer(5000);
    ASSERT_TRUE(stream.startRead(0, buffer.data(), 5000));
    ASSERT_EQ(ksim_set_fault("unplug", 1), 0);
    ASSERT_TRUE(stream.wait(0, 0));
    EXPECT_EQ(stream.result(0).status, sim::BulkReadStatus::NoDevice);
    EXPECT_FALSE(stream.startRead(1, buffer.data(), 5000));
    EXPECT_EQ(usbHost().startBulkRead(deviceHandles().usbInterface.load(), BULK_IN_PIPE, 1, buffer.data(), 5000),
              UsbOutcome::NoDevice);
    EXPECT_EQ(ksim_request_count(REQ_QUERY), 0u);
    EXPECT_EQ(DEBUG(99), 99); // control requests fail
}

TEST_F(SimStream, UnpluggingAfterSomeBytesLeavesTheReadWithThem) {
    ASSERT_EQ(ksim_set_fault("unplug_after_bytes", 3000), 0);
    std::vector<std::uint8_t> buffer(11540);
    const sim::BulkReadResult r = readAndWait(0, buffer.data(), 11540);
    EXPECT_EQ(r.status, sim::BulkReadStatus::NoDevice);
    EXPECT_EQ(r.bytes, 3000u);
}

} // namespace
} // namespace korvelux::test
