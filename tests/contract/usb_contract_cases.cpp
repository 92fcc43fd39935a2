// usb_contract_cases.cpp: what every UsbHost backend promises about bulk reads, aborts, busy slots and release, and
// the outcome each operation reports.
#include "contract/usb_contract.h"

#include "camera/camera_state.h"
#include "exposure/exposure_state.h"
#include "exposure/frame_reads.h"
#include "image/frame_buffers.h"
#include "korvelux/korvelux.h"
#include "sim/frame_stream.h"
#include "sim/sim_camera.h"
#include "usb/device_handles.h"
#include "usb/usb_host.h"
#include "wire/request_codes.h"

#include <array>
#include <cstdint>

namespace korvelux::contract {

namespace {

// Ends by the read ending, never by expiring, on a working backend.
constexpr std::uint32_t LONG_WAIT_MS = 60000;

OsHandle usbInterface() { return deviceHandles().usbInterface.load(); }

bool startRead(unsigned slot) {
    return usbHost().startBulkRead(usbInterface(), BULK_IN_PIPE, slot, rawBuffer() + std::size_t{slot} * READ_CHUNK,
                                   READ_CHUNK) == UsbOutcome::Done;
}

// Starts reads on slots 0 to count - 1; false when one does not start.
bool startReads(unsigned count) {
    if (usbHost().createReadSlots(MAX_READ_SLOTS) != UsbOutcome::Done) return false;
    for (unsigned slot = 0; slot < count; ++slot)
        if (!startRead(slot)) return false;
    return true;
}

bool ended(ReadStatus status) { return status != ReadStatus::Pending; }

// A window whose frame takes two whole reads and part of a third, exposed
// for 1 ms: the camera streams it once a read is pending.
std::uint32_t programThreeReadFrame() {
    SetExpoTime(1);
    SetBinning(1);
    SetFrame(0, 0, 1024, 2);
    ProgramCamera(0);
    // Two and a half reads' worth of lines of the line length the camera uses.
    const std::uint32_t lineLength = frameGeometry().lineLength;
    SetFrame(0, 0, 1024, lineLength > 0 ? (5 * READ_CHUNK / 2) / lineLength : 2);
    ProgramCamera(0);
    return frameGeometry().frameBytes;
}

// A frame of one short read: 64 x 20 pixels.
std::uint32_t programOneReadFrame() {
    SetExpoTime(1);
    SetBinning(1);
    SetFrame(0, 0, 64, 20);
    ProgramCamera(0);
    return frameGeometry().frameBytes;
}

// ---- reads ----

void readsEndInOrderAndTheLastOneOnTheShortPacket(ContractRig &) {
    const std::uint32_t frameBytes = programThreeReadFrame();
    if (!CONTRACT_CHECK(slotsForFrame(frameBytes) == 3 && frameBytes % READ_CHUNK != 0)) return;
    if (!CONTRACT_CHECK(startReads(3))) return;
    CONTRACT_CHECK(usbHost().waitReadSlot(2, LONG_WAIT_MS) == UsbOutcome::Done);
    const std::array<std::uint32_t, 3> expected{READ_CHUNK, READ_CHUNK, frameBytes - 2 * READ_CHUNK};
    for (unsigned slot = 0; slot < 3; ++slot) {
        const ReadResult r = usbHost().readSlotResult(slot);
        CONTRACT_CHECK(r.status == ReadStatus::Completed);
        CONTRACT_CHECK(r.bytes == expected[slot]);
    }
}

void theTransferTimeOutEndsAReadWithoutData(ContractRig &) {
    // A camera never programmed streams nothing.
    const std::uint32_t timeoutMs = 50;
    CONTRACT_CHECK(usbHost().setPipePolicy(usbInterface(), BULK_IN_PIPE, PipePolicy::TransferTimeout, sizeof timeoutMs,
                                           &timeoutMs) == UsbOutcome::Done);
    if (!CONTRACT_CHECK(startReads(1))) return;
    CONTRACT_CHECK(usbHost().waitReadSlot(0, LONG_WAIT_MS) == UsbOutcome::Done);
    const ReadResult r = usbHost().readSlotResult(0);
    CONTRACT_CHECK(r.status == ReadStatus::TimedOut);
    CONTRACT_CHECK(r.bytes == 0);
}

void aHaltedEndpointEndsEveryReadAsFailed(ContractRig &rig) {
    sim::setFault(sim::Fault::FailReads, 1);
    if (!CONTRACT_CHECK(startReads(2))) return;
    CONTRACT_CHECK(usbHost().waitReadSlot(1, LONG_WAIT_MS) == UsbOutcome::Done);
    for (unsigned slot = 0; slot < 2; ++slot) {
        const ReadResult r = usbHost().readSlotResult(slot);
        CONTRACT_CHECK(r.status == ReadStatus::Failed);
        CONTRACT_CHECK(r.bytes == 0);
    }
    CONTRACT_CHECK(rig.readsOnTheWire() == 0);
}

// ---- busy slots ----

void aBusySlotIsRefusedAndItsReadGoesOn(ContractRig &rig) {
    if (!CONTRACT_CHECK(startReads(1))) return;
    CONTRACT_CHECK(!startRead(0));
    CONTRACT_CHECK(rig.readsOnTheWire() == 1);
    CONTRACT_CHECK(usbHost().waitReadSlot(0, 0) == UsbOutcome::TimedOut);
    CONTRACT_CHECK(usbHost().readSlotResult(0).status == ReadStatus::Pending);
    // The read that went on is still the slot's: a frame ends it.
    const std::uint32_t frameBytes = programOneReadFrame();
    CONTRACT_CHECK(usbHost().waitReadSlot(0, LONG_WAIT_MS) == UsbOutcome::Done);
    const ReadResult r = usbHost().readSlotResult(0);
    CONTRACT_CHECK(r.status == ReadStatus::Completed);
    CONTRACT_CHECK(r.bytes == frameBytes);
}

void aSlotThatDoesNotExistIsRefused(ContractRig &rig) {
    CONTRACT_CHECK(usbHost().createReadSlots(MAX_READ_SLOTS) == UsbOutcome::Done);
    CONTRACT_CHECK(!startRead(MAX_READ_SLOTS + 5));
    CONTRACT_CHECK(rig.readsOnTheWire() == 0);
}

// ---- abort and release ----

void abortEndsEveryReadBeforeItReturns(ContractRig &rig) {
    if (!CONTRACT_CHECK(startReads(4))) return;
    CONTRACT_CHECK(usbHost().abortPipe(usbInterface(), BULK_IN_PIPE) == UsbOutcome::Done);
    // Nothing more to wait for: every read has ended and fired its event.
    CONTRACT_CHECK(rig.readsOnTheWire() == 0);
    for (unsigned slot = 0; slot < 4; ++slot) {
        CONTRACT_CHECK(usbHost().readSlotResult(slot).status == ReadStatus::Cancelled);
        CONTRACT_CHECK(usbHost().waitReadSlot(slot, 0) == UsbOutcome::Done);
    }
    // The slots are free again; a pipe with nothing in flight aborts as well.
    CONTRACT_CHECK(startRead(0));
    CONTRACT_CHECK(usbHost().abortPipe(usbInterface(), BULK_IN_PIPE) == UsbOutcome::Done);
    CONTRACT_CHECK(usbHost().abortPipe(usbInterface(), BULK_IN_PIPE) == UsbOutcome::Done);
}

void releasingTheHandlesEndsTheReadsInFlight(ContractRig &rig) {
    if (!CONTRACT_CHECK(startReads(3))) return;
    const OsHandle usbInterface = deviceHandles().usbInterface.exchange(INVALID_OS_HANDLE);
    const OsHandle device = deviceHandles().deviceHandle.exchange(INVALID_OS_HANDLE);
    CONTRACT_CHECK(usbHost().freeInterface(usbInterface) == UsbOutcome::Done);
    CONTRACT_CHECK(usbHost().closeDevice(device) == UsbOutcome::Done);
    CONTRACT_CHECK(rig.readsOnTheWire() == 0);
    for (unsigned slot = 0; slot < 3; ++slot) {
        const ReadStatus status = usbHost().readSlotResult(slot).status;
        CONTRACT_CHECK(status == ReadStatus::Cancelled || status == ReadStatus::NoDevice);
    }
}

void unplugEndsTheReadsAsNoDeviceAndNoNewReadStarts(ContractRig &rig) {
    if (!CONTRACT_CHECK(startReads(2))) return;
    rig.unplug();
    CONTRACT_CHECK(usbHost().waitReadSlot(1, LONG_WAIT_MS) == UsbOutcome::Done);
    for (unsigned slot = 0; slot < 2; ++slot)
        CONTRACT_CHECK(usbHost().readSlotResult(slot).status == ReadStatus::NoDevice);
    CONTRACT_CHECK(!startRead(0));
}

// ---- what each operation came to ----

UsbOutcome startOutcome(unsigned slot) {
    return usbHost().startBulkRead(usbInterface(), BULK_IN_PIPE, slot, rawBuffer() + std::size_t{slot} * READ_CHUNK,
                                   READ_CHUNK);
}

// The firmware's version query (99), a vendor request with a four-byte answer.
UsbOutcome versionQuery() {
    SetupPacket setup;
    setup.requestType = REQUEST_TYPE_VENDOR_IN;
    setup.request = REQ_QUERY;
    setup.index = 99;
    setup.length = 4;
    std::array<std::uint8_t, 4> answer{};
    std::uint32_t transferred = 0;
    return usbHost().controlTransfer(usbInterface(), setup, answer.data(), transferred);
}

UsbOutcome abortByte() {
    const std::uint8_t byte = ABORT_BYTE;
    std::uint32_t written = 0;
    return usbHost().bulkWrite(usbInterface(), BULK_OUT_PIPE, &byte, 1, written);
}

void aWorkingCameraAnswersDone(ContractRig &) {
    CONTRACT_CHECK(versionQuery() == UsbOutcome::Done);
    CONTRACT_CHECK(abortByte() == UsbOutcome::Done);
}

void aRefusedRequestIsAStall(ContractRig &) {
    sim::setFault(sim::Fault::FailRequest, REQ_QUERY);
    CONTRACT_CHECK(versionQuery() == UsbOutcome::Stall);
    sim::setFault(sim::Fault::FailRequest, -1);
    CONTRACT_CHECK(versionQuery() == UsbOutcome::Done);
}

void aRequestOrAWriteTheCameraLeavesUnansweredTimesOut(ContractRig &) {
    sim::setFault(sim::Fault::UnansweredRequest, REQ_QUERY);
    CONTRACT_CHECK(versionQuery() == UsbOutcome::TimedOut);
    sim::setFault(sim::Fault::UnansweredRequest, -1);
    CONTRACT_CHECK(versionQuery() == UsbOutcome::Done);

    sim::setFault(sim::Fault::StuckOutPipe, 1);
    const std::uint8_t byte = ABORT_BYTE;
    std::uint32_t written = 1;
    CONTRACT_CHECK(usbHost().bulkWrite(usbInterface(), BULK_OUT_PIPE, &byte, 1, written) == UsbOutcome::TimedOut);
    CONTRACT_CHECK(written == 0);
    sim::setFault(sim::Fault::StuckOutPipe, 0);
    CONTRACT_CHECK(abortByte() == UsbOutcome::Done);
}

void aCameraGoneIsNoDeviceForEveryOperation(ContractRig &rig) {
    if (!CONTRACT_CHECK(usbHost().createReadSlots(MAX_READ_SLOTS) == UsbOutcome::Done)) return;
    rig.unplug();
    CONTRACT_CHECK(versionQuery() == UsbOutcome::NoDevice);
    CONTRACT_CHECK(abortByte() == UsbOutcome::NoDevice);
    CONTRACT_CHECK(startOutcome(0) == UsbOutcome::NoDevice);
}

void aBusyOrUnknownSlotIsOther(ContractRig &) {
    if (!CONTRACT_CHECK(startReads(1))) return;
    CONTRACT_CHECK(startOutcome(0) == UsbOutcome::Other);
    CONTRACT_CHECK(startOutcome(MAX_READ_SLOTS + 5) == UsbOutcome::Other);
    usbHost().abortPipe(usbInterface(), BULK_IN_PIPE);
}

// No case starts a read on the last slot: it has never had one, on any backend.
constexpr unsigned NEVER_STARTED_SLOT = MAX_READ_SLOTS - 1;

void aWaitOutlastedByItsReadTimesOutAndAWaitForNoReadIsOther(ContractRig &) {
    // Without a pipe time-out, a read on a camera never programmed waits for ever.
    const std::uint32_t none = 0;
    CONTRACT_CHECK(usbHost().setPipePolicy(usbInterface(), BULK_IN_PIPE, PipePolicy::TransferTimeout, sizeof none,
                                           &none) == UsbOutcome::Done);
    if (!CONTRACT_CHECK(startReads(1))) return;
    CONTRACT_CHECK(usbHost().waitReadSlot(0, 0) == UsbOutcome::TimedOut);
    CONTRACT_CHECK(usbHost().waitReadSlot(0, 20) == UsbOutcome::TimedOut);
    CONTRACT_CHECK(usbHost().readSlotResult(0).status == ReadStatus::Pending);
    // Nothing can end on a slot without a read, or on no slot: the wait does not take its time.
    CONTRACT_CHECK(usbHost().waitReadSlot(NEVER_STARTED_SLOT, LONG_WAIT_MS) == UsbOutcome::Other);
    CONTRACT_CHECK(usbHost().waitReadSlot(MAX_READ_SLOTS + 5, LONG_WAIT_MS) == UsbOutcome::Other);
    CONTRACT_CHECK(usbHost().abortPipe(usbInterface(), BULK_IN_PIPE) == UsbOutcome::Done);
    CONTRACT_CHECK(usbHost().waitReadSlot(0, LONG_WAIT_MS) == UsbOutcome::Done);
}

void aPipeOrPolicyNoBackendTakesIsNotSupported(ContractRig &rig) {
    if (!CONTRACT_CHECK(usbHost().createReadSlots(MAX_READ_SLOTS) == UsbOutcome::Done)) return;
    // A read from the OUT pipe, a write to the IN pipe: the wrong direction, refused before the wire.
    CONTRACT_CHECK(usbHost().startBulkRead(usbInterface(), BULK_OUT_PIPE, 0, rawBuffer(), READ_CHUNK) ==
                   UsbOutcome::NotSupported);
    CONTRACT_CHECK(rig.readsOnTheWire() == 0);
    const std::uint8_t byte = ABORT_BYTE;
    std::uint32_t written = 1;
    CONTRACT_CHECK(usbHost().bulkWrite(usbInterface(), BULK_IN_PIPE, &byte, 1, written) == UsbOutcome::NotSupported);
    CONTRACT_CHECK(written == 0);
    // A policy WinUSB knows (AUTO_CLEAR_STALL, 2) that the driver never sets.
    const std::uint8_t on = 1;
    CONTRACT_CHECK(usbHost().setPipePolicy(usbInterface(), BULK_IN_PIPE, static_cast<PipePolicy>(2), sizeof on, &on) ==
                   UsbOutcome::NotSupported);
    // What the camera takes still works.
    CONTRACT_CHECK(abortByte() == UsbOutcome::Done);
}

void aHandleReleasedOrNeverIssuedIsNoDeviceToReleaseAndAbort(ContractRig &) {
    const OsHandle usbInterface = deviceHandles().usbInterface.exchange(INVALID_OS_HANDLE);
    const OsHandle device = deviceHandles().deviceHandle.exchange(INVALID_OS_HANDLE);
    CONTRACT_CHECK(usbHost().freeInterface(usbInterface) == UsbOutcome::Done);
    CONTRACT_CHECK(usbHost().closeDevice(device) == UsbOutcome::Done);
    CONTRACT_CHECK(usbHost().freeInterface(usbInterface) == UsbOutcome::NoDevice);
    CONTRACT_CHECK(usbHost().abortPipe(usbInterface, BULK_IN_PIPE) == UsbOutcome::NoDevice);
    CONTRACT_CHECK(usbHost().freeInterface(INVALID_OS_HANDLE) == UsbOutcome::NoDevice);
    CONTRACT_CHECK(usbHost().closeDevice(INVALID_OS_HANDLE) == UsbOutcome::NoDevice);
}

// ---- the core's decision on a failed read ----

void aFailedFrameIsReadAgainThenTheExposureEnds(ContractRig &) {
    const std::uint32_t frameBytes = programThreeReadFrame();
    sim::setFault(sim::Fault::FailReads, 1);
    const std::uint64_t before = sim::frameStream().readsStarted();
    Exposure(nullptr);
    CONTRACT_CHECK(isExposing() == 0);
    // Every attempt queued the whole frame, and each failed at once.
    CONTRACT_CHECK(sim::frameStream().readsStarted() - before == MAX_READ_ATTEMPTS * slotsForFrame(frameBytes));
}

void theAbortByteEndsAFrameWhoseReadsWait(ContractRig &rig) {
    // A frame that never streams: the abort byte ends its reads short.
    sim::setFault(sim::Fault::StallReads, 1);
    if (!CONTRACT_CHECK(startReads(2))) return;
    CancelExposure();
    CONTRACT_CHECK(usbHost().waitReadSlot(1, LONG_WAIT_MS) == UsbOutcome::Done);
    for (unsigned slot = 0; slot < 2; ++slot)
        CONTRACT_CHECK(ended(usbHost().readSlotResult(slot).status));
    CONTRACT_CHECK(rig.readsOnTheWire() == 0);
}

constexpr ContractCase CASES[] = {
    {"ReadsEndInOrderAndTheLastOneOnTheShortPacket", readsEndInOrderAndTheLastOneOnTheShortPacket},
    {"TheTransferTimeOutEndsAReadWithoutData", theTransferTimeOutEndsAReadWithoutData},
    {"AHaltedEndpointEndsEveryReadAsFailed", aHaltedEndpointEndsEveryReadAsFailed},
    {"ABusySlotIsRefusedAndItsReadGoesOn", aBusySlotIsRefusedAndItsReadGoesOn},
    {"ASlotThatDoesNotExistIsRefused", aSlotThatDoesNotExistIsRefused},
    {"AbortEndsEveryReadBeforeItReturns", abortEndsEveryReadBeforeItReturns},
    {"ReleasingTheHandlesEndsTheReadsInFlight", releasingTheHandlesEndsTheReadsInFlight},
    {"UnplugEndsTheReadsAsNoDeviceAndNoNewReadStarts", unplugEndsTheReadsAsNoDeviceAndNoNewReadStarts},
    {"AFailedFrameIsReadAgainThenTheExposureEnds", aFailedFrameIsReadAgainThenTheExposureEnds},
    {"TheAbortByteEndsAFrameWhoseReadsWait", theAbortByteEndsAFrameWhoseReadsWait},
    {"AWorkingCameraAnswersDone", aWorkingCameraAnswersDone},
    {"ARefusedRequestIsAStall", aRefusedRequestIsAStall},
    {"ARequestOrAWriteTheCameraLeavesUnansweredTimesOut", aRequestOrAWriteTheCameraLeavesUnansweredTimesOut},
    {"ACameraGoneIsNoDeviceForEveryOperation", aCameraGoneIsNoDeviceForEveryOperation},
    {"ABusyOrUnknownSlotIsOther", aBusyOrUnknownSlotIsOther},
    {"AWaitOutlastedByItsReadTimesOutAndAWaitForNoReadIsOther",
     aWaitOutlastedByItsReadTimesOutAndAWaitForNoReadIsOther},
    {"APipeOrPolicyNoBackendTakesIsNotSupported", aPipeOrPolicyNoBackendTakesIsNotSupported},
    {"AHandleReleasedOrNeverIssuedIsNoDeviceToReleaseAndAbort",
     aHandleReleasedOrNeverIssuedIsNoDeviceToReleaseAndAbort},
};

} // namespace

std::span<const ContractCase> contractCases() { return CASES; }

void ContractRig::release() {
    DeviceHandles &handles = deviceHandles();
    const OsHandle usbInterface = handles.usbInterface.exchange(INVALID_OS_HANDLE);
    const OsHandle device = handles.deviceHandle.exchange(INVALID_OS_HANDLE);
    if (usbInterface != INVALID_OS_HANDLE) usbHost().freeInterface(usbInterface);
    if (device != INVALID_OS_HANDLE) usbHost().closeDevice(device);
}

} // namespace korvelux::contract
