// backend_test.cpp: the libusb backend driving the emulated camera through usbfs, checked on the wire.
#include "usbfs/usbfs_fixture.h"

#include "camera/camera_state.h"
#include "camera/capture_settings.h"
#include "exposure/exposure_state.h"
#include "image/frame_buffers.h"
#include "korvelux/korvelux.h"
#include "sim/sim_camera.h"
#include "support/opened_device.h"
#include "usb/device_handles.h"
#include "usb/libusb/libusb_errors.h"
#include "wire/request_codes.h"
#include "wire/wire_format.h"

#include <array>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace korvelux::usbfs {
namespace {

// 327,680 bytes, a whole multiple of the 512-byte high-speed bulk packet, so a read that is filled
// completely does not need a short packet to end it. It is also the distance between the slots'
// buffers.
constexpr std::uint32_t READ_CHUNK = 0x50000;
constexpr std::uint32_t LONG_WAIT_MS = 60000; // ends by the read ending, never by expiring

// The first term repeats every 256 bytes; the shifted index changes it from one 512-byte block to
// the next, so a misplaced block shows up in a comparison. With seed 3, byte 0 is 3 and byte 512
// is 3 ^ 1 = 2.
std::vector<std::uint8_t> pattern(std::size_t length, unsigned seed) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 7 + seed) ^ (i >> 9));
    return bytes;
}

// The helpers call usbHost() directly with the handle the library holds, so a test can drive
// single transfers below the exported camera functions and then look at the bus log.
class BackendTest : public UsbfsTest {
  protected:
    // Loads the shared handle anew at each call. A test that wants to use a handle after it was
    // closed has to copy it beforehand.
    OsHandle iface() const { return deviceHandles().usbInterface.load(); }
    // The policy applies to the whole bulk-in pipe and is set before the reads start. Zero means
    // that a read has no time limit of its own. A failed ASSERT leaves only this helper, not the
    // calling test.
    void setReadTimeout(std::uint32_t milliseconds) {
        ASSERT_EQ(usbHost().setPipePolicy(iface(), BULK_IN_PIPE, PipePolicy::TransferTimeout, sizeof milliseconds,
                                          &milliseconds),
                  UsbOutcome::Done);
    }
    // Creates the full set of slots whatever count is, then starts reads in slot order. Queued
    // bulk reads are filled in the order they were submitted, so read i receives chunk i, and the
    // chunks lie end to end in rawBuffer() as one frame.
    void startReads(unsigned count) {
        ASSERT_EQ(usbHost().createReadSlots(MAX_READ_SLOTS), UsbOutcome::Done);
        for (unsigned i = 0; i < count; ++i)
            ASSERT_EQ(usbHost().startBulkRead(iface(), BULK_IN_PIPE, i, rawBuffer() + i * READ_CHUNK, READ_CHUNK),
                      UsbOutcome::Done);
    }
};

// ---- finding and opening ----

// A failed libusb call becomes the outcome its caller tells apart.
TEST(LibusbOutcomes, EachErrorCodeBecomesItsOutcome) {
    // The first five codes each have an outcome of their own. I/O, access and busy errors share
    // Other, so a caller cannot tell those three apart.
    const std::pair<int, UsbOutcome> cases[] = {
        {LIBUSB_SUCCESS, UsbOutcome::Done},
        {LIBUSB_ERROR_NO_DEVICE, UsbOutcome::NoDevice},
        {LIBUSB_ERROR_PIPE, UsbOutcome::Stall},
        {LIBUSB_ERROR_TIMEOUT, UsbOutcome::TimedOut},
        {LIBUSB_ERROR_NOT_SUPPORTED, UsbOutcome::NotSupported},
        {LIBUSB_ERROR_IO, UsbOutcome::Other},
        {LIBUSB_ERROR_ACCESS, UsbOutcome::Other},
        {LIBUSB_ERROR_BUSY, UsbOutcome::Other},
    };
    for (const auto &[error, outcome] : cases)
        EXPECT_EQ(libusb::outcomeOf(error), outcome) << libusb_error_name(error);
}

TEST_F(BackendTest, FindsTheBareControllerAndTheRunningCameraByTheirIds) {
    for (const bool running : {false, true}) {
        const std::string path = plugAndFind(running);
        // rfind with position 0 can match only at the start, which makes this a prefix check; the
        // device address after it is free to vary.
        EXPECT_EQ(path.rfind("usb:001:", 0), 0u) << path;
        const OsHandle device = test::openedDevice(usbHost(), path.c_str());
        EXPECT_NE(device, INVALID_OS_HANDLE) << "running " << running;
        usbHost().closeDevice(device);
    }
}

TEST_F(BackendTest, FindsNothingOnceTheCameraLeftTheBus) {
    // The camera is found once first, so that its absence later is a change on the bus and not a
    // camera that was never seen.
    plugAndFind(true);
    bus().unplug();
    waitUntilGone();
}

TEST_F(BackendTest, PathsThatNameNoCameraDoNotOpen) {
    const std::string path = plugAndFind(true);
    const std::string tooLong = path + std::string(1100, '9');
    // A camera is plugged in throughout, so each refusal comes from the path itself: another
    // address, no address, nothing at all, another scheme, the right path with one character too
    // many, and the right path drawn out to 1023 characters.
    for (const std::string &bad : {std::string("usb:001:200"), std::string("usb:1"), std::string(""),
                                   std::string("sim://korvelux/0"), path + "x", tooLong.substr(0, 1023)})
        EXPECT_EQ(test::openedDevice(usbHost(), bad.c_str()), INVALID_OS_HANDLE) << bad;
    EXPECT_EQ(test::openedDevice(usbHost(), nullptr), INVALID_OS_HANDLE);
}

TEST_F(BackendTest, DescriptorReadAtOpenShowsTheFirmwareState) {
    for (const bool running : {false, true}) {
        openDirect(running);
        std::array<std::uint8_t, DEVICE_DESCRIPTOR_BYTES> descriptor{};
        SetupPacket setup{REQUEST_TYPE_STANDARD_IN, REQ_GET_DESCRIPTOR, DEVICE_DESCRIPTOR_VALUE, 0,
                          DEVICE_DESCRIPTOR_BYTES};
        std::uint32_t transferred = 0;
        ASSERT_EQ(usbHost().controlTransfer(iface(), setup, descriptor.data(), transferred), UsbOutcome::Done);
        EXPECT_EQ(transferred, DEVICE_DESCRIPTOR_BYTES);
        // A serial string index of 0 means the device has no serial string. Here that marks the
        // controller without its firmware, and a nonzero index marks the running camera.
        EXPECT_EQ(descriptor[DESCRIPTOR_SERIAL_INDEX] != 0, running);
        // Bytes 8 and 9 of a USB device descriptor are the vendor id, low byte first: 0x56 then
        // 0x18 reads as 0x1856.
        EXPECT_EQ(descriptor[8] | (descriptor[9] << 8), 0x1856);
        closeDirect();
    }
}

// ---- control requests ----

TEST_F(BackendTest, DebugQueriesTheFirmwareAndSendsTheLow16BitsAsIndex) {
    openDirect();
    struct Case {
        int query;
        std::uint16_t index;
        int answer;
    };
    // 0x10063 loses its upper half on the way and arrives as 0x63, which is 99, so it gets the
    // same answer as the first case. Query 7 shows that an answer of 0 is passed on as it is.
    for (const Case c : {Case{99, 99, 20121005}, Case{0x10063, 0x0063, 20121005}, Case{7, 7, 0}}) {
        // Emptied for each case, so that the single record expected below belongs to this call.
        bus().clearWireLog();
        EXPECT_EQ(DEBUG(c.query), c.answer) << c.query;
        const auto sent = controls();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].requestType, REQUEST_TYPE_VENDOR_IN);
        EXPECT_EQ(sent[0].request, REQ_QUERY);
        EXPECT_EQ(sent[0].index, c.index);
        EXPECT_EQ(sent[0].value, 0);
        EXPECT_EQ(sent[0].length, 4);
    }
}

TEST_F(BackendTest, AStalledQueryLeavesTheQueryAsTheAnswer) {
    openDirect();
    sim::setFault(sim::Fault::NoVersionAnswer, 1);
    // On a failed transfer DEBUG() hands its argument back, here 99. The query after the fault is
    // cleared shows that one stall does not spoil later requests.
    EXPECT_EQ(DEBUG(99), 99);
    sim::setFault(sim::Fault::NoVersionAnswer, 0);
    EXPECT_EQ(DEBUG(99), 20121005);
}

TEST_F(BackendTest, ProgrammingSendsHighVolumeThenTheRegisterBlock) {
    openDirect();
    setDefaults();
    EXPECT_EQ(ProgramCamera(0), 1);
    const auto sent = controls();
    ASSERT_EQ(sent.size(), 2u);
    // The value travels in Index; the declared one-byte data stage goes out as a zero byte.
    EXPECT_EQ(sent[0].requestType, REQUEST_TYPE_VENDOR_OUT);
    EXPECT_EQ(sent[0].request, REQ_HIGH_VOLUME);
    EXPECT_EQ(sent[0].length, 1);
    EXPECT_EQ(sent[0].data, std::vector<std::uint8_t>{0});
    EXPECT_EQ(sent[1].request, REQ_PROGRAM);
    // This has to stop the test on a wrong size, since std::equal below takes its length from the
    // sent data and would read past the register block if more had been sent.
    ASSERT_EQ(sent[1].data.size(), wire::REGISTER_BLOCK_BYTES);
    EXPECT_TRUE(std::equal(sent[1].data.begin(), sent[1].data.end(), cameraState().registerBlock.begin()));
    // The same block is compared in three places: the library's state, the bytes on the wire and
    // what the simulated camera took in. The optional is empty if no block arrived, hence the
    // check before it is dereferenced.
    const auto block = sim::camera().lastBlock();
    ASSERT_TRUE(block.has_value());
    EXPECT_TRUE(std::equal(block->begin(), block->end(), sent[1].data.begin()));
}

TEST_F(BackendTest, GuideRequestsReachTheCameraAsSent) {
    openDirect();
    struct Case {
        int direction, x, y;
        std::uint16_t index;
        std::uint32_t xWord, yWord;
    };
    // Positive values are sent times ten, so 150 becomes 1500 and 20 becomes 200, while -1 goes
    // out unscaled as 0xFFFFFFFF. The direction keeps its low 16 bits: 0x10009 arrives as index 9.
    for (const Case c : {Case{5, 150, 150, 5, 1500, 1500}, Case{0x10009, -1, 20, 9, 0xFFFFFFFF, 200}}) {
        bus().clearWireLog();
        EXPECT_EQ(GuideCommandXY(c.direction, c.x, c.y), 0);
        const auto sent = controls();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].requestType, REQUEST_TYPE_VENDOR_OUT);
        EXPECT_EQ(sent[0].request, REQ_GUIDE);
        EXPECT_EQ(sent[0].index, c.index);
        // The two loads below read bytes 0 to 3 for x and 4 to 7 for y, so the test must not go on
        // with fewer than eight.
        ASSERT_EQ(sent[0].data.size(), 8u);
        EXPECT_EQ(wire::loadLittleEndian32(sent[0].data.data()), c.xWord);
        EXPECT_EQ(wire::loadLittleEndian32(sent[0].data.data() + 4), c.yWord);
    }
    struct Stop {
        int x, y;
        std::vector<std::uint8_t> requests;
    };
    // Stopping both axes is one request of its own, not an X stop followed by a Y stop. With
    // neither axis chosen nothing is sent, and the call still returns 0.
    for (const Stop &c : {Stop{1, 1, {REQ_GUIDE_STOP_BOTH}}, Stop{1, 0, {REQ_GUIDE_STOP_X}},
                          Stop{0, 1, {REQ_GUIDE_STOP_Y}}, Stop{0, 0, {}}}) {
        bus().clearWireLog();
        EXPECT_EQ(CancelGuide(c.x, c.y), 0);
        std::vector<std::uint8_t> requests;
        for (const WireRecord &r : controls())
            requests.push_back(r.request);
        EXPECT_EQ(requests, c.requests) << c.x << c.y;
    }
}

TEST_F(BackendTest, CancelExposureWritesTheAbortByteToTheCommandPipe) {
    openDirect();
    CancelExposure();
    // The abort travels as one byte on the bulk-out pipe, so it is looked for among the bulk
    // writes and not among the control requests.
    const auto written = records(WireRecord::BulkOut);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].endpoint, BULK_OUT_PIPE);
    EXPECT_EQ(written[0].data, std::vector<std::uint8_t>{ABORT_BYTE});
}

TEST_F(BackendTest, ControlTransfersOnAStaleHandleFail) {
    openDirect();
    // Copied while the device is open, so that the transfer below uses the handle that
    // closeDirect() ended.
    const OsHandle stale = iface();
    closeDirect();
    std::array<std::uint8_t, 4> word{};
    SetupPacket setup{REQUEST_TYPE_VENDOR_IN, REQ_QUERY, 0, 99, 4};
    // Starts at a value other than 0, so that the check below proves the failing call reset the
    // count.
    std::uint32_t transferred = 7;
    EXPECT_NE(usbHost().controlTransfer(stale, setup, word.data(), transferred), UsbOutcome::Done);
    EXPECT_EQ(transferred, 0u);
    EXPECT_TRUE(controls().empty());
}

// ---- bulk reads ----

TEST_F(BackendTest, ReadsFillTheirSlotsInOrderAndEndOnTheShortPacket) {
    openDirect();
    startReads(3);
    // 659,681 bytes: two full chunks, then 4321 bytes, which are eight packets of 512 and one of
    // 225. That short last packet ends the third read long before its buffer is full.
    const std::uint32_t frameBytes = 2 * READ_CHUNK + 4321;
    const auto frame = pattern(frameBytes, 3);
    bus().streamBulkIn(frame);
    // Waiting for the last slot is enough, because the reads end in the order they were queued;
    // slots 0 and 1 already have their results by then.
    ASSERT_EQ(usbHost().waitReadSlot(2, LONG_WAIT_MS), UsbOutcome::Done);
    const std::array<std::uint32_t, 3> expected{READ_CHUNK, READ_CHUNK, 4321};
    for (unsigned i = 0; i < 3; ++i) {
        const ReadResult r = usbHost().readSlotResult(i);
        EXPECT_EQ(r.status, ReadStatus::Completed) << i;
        EXPECT_EQ(r.bytes, expected[i]) << i;
    }
    EXPECT_EQ(std::memcmp(rawBuffer(), frame.data(), frameBytes), 0);
    // Each read must go to the bus as one request of the full chunk length, not cut into smaller
    // ones.
    const auto submitted = records(WireRecord::BulkInSubmitted);
    ASSERT_EQ(submitted.size(), 3u);
    for (const WireRecord &r : submitted)
        EXPECT_EQ(r.bulkLength, READ_CHUNK);
}

TEST_F(BackendTest, TheEventResetsWhenAWaitSeesIt) {
    openDirect();
    startReads(1);
    bus().streamBulkIn(pattern(100, 1));
    EXPECT_EQ(usbHost().waitReadSlot(0, LONG_WAIT_MS), UsbOutcome::Done);
    // The result is Other and not TimedOut, because no read is left that could set the event
    // again. The slot's byte count outlives the event, as the next check shows.
    EXPECT_EQ(usbHost().waitReadSlot(0, 0), UsbOutcome::Other); // consumed, nothing in flight
    EXPECT_EQ(usbHost().readSlotResult(0).bytes, 100u);
}

TEST_F(BackendTest, TheTransferTimeoutEndsAReadThatGetsNoData) {
    openDirect();
    setReadTimeout(50);
    startReads(1);
    // The wait itself reports Done, since the read did end. That it ended for lack of data is told
    // only by the slot's status.
    ASSERT_EQ(usbHost().waitReadSlot(0, LONG_WAIT_MS), UsbOutcome::Done);
    EXPECT_EQ(usbHost().readSlotResult(0).status, ReadStatus::TimedOut);
    EXPECT_EQ(usbHost().readSlotResult(0).bytes, 0u);
}

TEST_F(BackendTest, AbortPipeEndsEveryReadInFlightAsCancelled) {
    openDirect();
    startReads(4);
    usbHost().abortPipe(iface(), BULK_IN_PIPE);
    // Checked without any wait in between: abortPipe() returns only once the reads are off the bus
    // and their results can be read.
    EXPECT_EQ(bus().pendingBulkIn(), 0u);
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(usbHost().readSlotResult(i).status, ReadStatus::Cancelled) << i;
    // A cancelled read sets its event like a completed one, so even a wait of 0 ms succeeds.
    EXPECT_EQ(usbHost().waitReadSlot(3, 0), UsbOutcome::Done);
    EXPECT_EQ(records(WireRecord::BulkInDiscarded).size(), 4u);
}

TEST_F(BackendTest, ASlotStillInFlightCannotStartAgain) {
    openDirect();
    startReads(1);
    // Two refusals: a slot whose read has not ended, then an index beyond the slots that were
    // created. The pending count afterwards shows that neither call put a second read on the bus.
    EXPECT_NE(usbHost().startBulkRead(iface(), BULK_IN_PIPE, 0, rawBuffer(), READ_CHUNK), UsbOutcome::Done);
    EXPECT_NE(usbHost().startBulkRead(iface(), BULK_IN_PIPE, MAX_READ_SLOTS + 5, rawBuffer(), READ_CHUNK),
              UsbOutcome::Done);
    EXPECT_EQ(bus().pendingBulkIn(), 1u);
}

TEST_F(BackendTest, AWaiterOnAnotherThreadWakesWhenThePipeIsAborted) {
    openDirect();
    startReads(2);
    std::atomic<bool> fired{false};
    std::thread waiter([&] { fired = usbHost().waitReadSlot(1, LONG_WAIT_MS) == UsbOutcome::Done; });
    // Makes sure both reads are on the bus before the abort. The waiter may not have begun to wait
    // yet, which does no harm, since the event stays set until a wait consumes it.
    while (bus().pendingBulkIn() != 2)
        std::this_thread::yield();
    usbHost().abortPipe(iface(), BULK_IN_PIPE);
    waiter.join();
    EXPECT_TRUE(fired);
    EXPECT_EQ(usbHost().readSlotResult(1).status, ReadStatus::Cancelled);
}

// ---- the device leaving the bus ----

TEST_F(BackendTest, UnplugMidFrameEndsTheReadsAsNoDeviceAndLaterOnesFail) {
    openDirect();
    startReads(3);
    // Exactly one chunk, so slot 0 is filled and nothing of the frame reaches slots 1 and 2. A
    // read that completed before the unplug keeps its status; only those still waiting become
    // NoDevice.
    bus().streamBulkIn(std::vector<std::uint8_t>(READ_CHUNK, 0x11)); // first chunk arrives
    bus().unplug();
    ASSERT_EQ(usbHost().waitReadSlot(2, LONG_WAIT_MS), UsbOutcome::Done);
    EXPECT_EQ(usbHost().readSlotResult(0).status, ReadStatus::Completed);
    EXPECT_EQ(usbHost().readSlotResult(1).status, ReadStatus::NoDevice);
    EXPECT_EQ(usbHost().readSlotResult(2).status, ReadStatus::NoDevice);
    EXPECT_NE(usbHost().startBulkRead(iface(), BULK_IN_PIPE, 0, rawBuffer(), READ_CHUNK), UsbOutcome::Done);
    EXPECT_EQ(usbHost().waitReadSlot(2, LONG_WAIT_MS), UsbOutcome::Other); // seen, nothing can fire: no hang
    // DEBUG() returning its own argument means the query failed; a camera that answered would give
    // 20121005.
    EXPECT_EQ(DEBUG(99), 99);
    std::uint32_t written = 0;
    const std::uint8_t abortByte = ABORT_BYTE;
    EXPECT_NE(usbHost().bulkWrite(iface(), BULK_OUT_PIPE, &abortByte, 1, written), UsbOutcome::Done);
}

TEST_F(BackendTest, ACameraComingBackIsANewDeviceAndOldHandlesStayDead) {
    openDirect();
    // Kept across the unplug to show that it does not reach the new camera, even though one with
    // the same ids is on the bus again.
    const OsHandle oldInterface = iface();
    const std::uint8_t oldAddress = bus().deviceAddress();
    bus().unplug();
    waitUntilGone();
    const std::string path = plugAndFind(true);
    EXPECT_NE(bus().deviceAddress(), oldAddress);
    std::array<std::uint8_t, 4> word{};
    SetupPacket setup{REQUEST_TYPE_VENDOR_IN, REQ_QUERY, 0, 99, 4};
    std::uint32_t transferred = 0;
    EXPECT_NE(usbHost().controlTransfer(oldInterface, setup, word.data(), transferred), UsbOutcome::Done);
    // Releases the handles of the camera that left. The new device is opened by hand below, so
    // this test must also free its interface and then close the device itself.
    closeDirect();
    const OsHandle device = test::openedDevice(usbHost(), path.c_str());
    ASSERT_NE(device, INVALID_OS_HANDLE);
    OsHandle fresh = INVALID_OS_HANDLE;
    ASSERT_EQ(usbHost().initializeInterface(device, fresh), UsbOutcome::Done);
    EXPECT_EQ(usbHost().controlTransfer(fresh, setup, word.data(), transferred), UsbOutcome::Done);
    EXPECT_EQ(wire::loadLittleEndian32(word.data()), 20121005u);
    usbHost().freeInterface(fresh);
    usbHost().closeDevice(device);
}

// ---- closing with transfers in flight ----

TEST_F(BackendTest, ClosingWithReadsInFlightCancelsThemAndWaitsForEach) {
    openDirect();
    startReads(5);
    // No abort comes first: closing has to cancel the five reads itself and return only when each
    // has ended, because until then they may still write into rawBuffer().
    closeDirect();
    EXPECT_EQ(bus().pendingBulkIn(), 0u);
    // The results are read after the interface is gone, so the slots have to outlive the handle
    // their reads were started on.
    for (unsigned i = 0; i < 5; ++i)
        EXPECT_EQ(usbHost().readSlotResult(i).status, ReadStatus::Cancelled) << i;
}

TEST_F(BackendTest, ClosingWhileAnotherThreadWaitsEndsTheWaitCleanly) {
    openDirect();
    setReadTimeout(0); // the reads would wait for ever on their own
    startReads(3);
    std::atomic<bool> fired{false};
    std::thread waiter([&] { fired = usbHost().waitReadSlot(2, LONG_WAIT_MS) == UsbOutcome::Done; });
    // Closing before all three reads are on the bus would not test a close with transfers in
    // flight.
    while (bus().pendingBulkIn() != 3)
        std::this_thread::yield();
    closeDirect();
    waiter.join();
    // True only if the cancelled read set its event. Had the close dropped the read silently, the
    // waiter would have got another outcome or sat out its 60 seconds.
    EXPECT_TRUE(fired);
    EXPECT_EQ(bus().pendingBulkIn(), 0u);
    EXPECT_NE(usbHost().startBulkRead(iface(), BULK_IN_PIPE, 0, rawBuffer(), READ_CHUNK), UsbOutcome::Done);
}

} // namespace
} // namespace korvelux::usbfs
