// usb_host.h: every USB operation the driver core calls, and what each one promises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvelux {

// An operating-system handle as the core keeps it: a file handle, an interface
// handle. Backends choose what the value means; the all-ones value is "none".
using OsHandle = std::intptr_t;
inline constexpr OsHandle INVALID_OS_HANDLE = -1;

// The standard 8-byte USB setup packet, fields in host order.
struct SetupPacket {
    std::uint8_t requestType = 0;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint16_t length = 0;
};

enum class PipePolicy : std::uint32_t {
    TransferTimeout = 3, // four-byte millisecond count
    AutoFlush = 6,       // one byte
    RawIo = 7,           // one byte
};

// Whether a value is one of the policies above: what a backend takes, however the value was made.
constexpr bool isPipePolicy(PipePolicy policy) {
    return policy == PipePolicy::TransferTimeout || policy == PipePolicy::AutoFlush || policy == PipePolicy::RawIo;
}

// A pipe's direction is bit 7 of its endpoint address: set for IN (device to host).
constexpr bool isInPipe(std::uint8_t pipe) { return (pipe & 0x80) != 0; }

// How a bulk read ended, learned once its slot's event has fired. A backend
// reports what happened and decides nothing: whether an ended read is read
// again or ends the exposure is the core's decision alone.
enum class ReadStatus : std::uint8_t {
    Pending,   // the event has not fired yet
    Completed, // data or a short packet ended it
    TimedOut,  // the pipe time-out ended it
    Cancelled, // an abort of the pipe, or the release of its handle, ended it
    NoDevice,  // the device left the bus or its handle was closed
    Failed,    // the transfer failed on a present device: a stall, a babble, a bus error
};

// How long abortPipe and the release of a handle wait for cancelled reads to
// come back. A live or a dead device returns them within milliseconds.
inline constexpr std::uint32_t ABORT_DRAIN_LIMIT_MS = 5000;

// What a USB operation came to, as far as its caller must tell the outcomes apart. A backend reports what
// happened and decides nothing: what follows from each outcome is the core's decision alone.
enum class UsbOutcome : std::uint8_t {
    Done,         // the operation did what was asked
    NoDevice,     // no camera is there: it left the bus, or the handle is stale, released or was never issued
    Stall,        // the device refused the request (a STALL handshake, a halted endpoint)
    TimedOut,     // the device did not answer within the operation's time
    NotSupported, // a request this backend or device does not take (another pipe, a policy it lacks, no USB IDs)
    Other,        // anything else: a bad argument, a busy or unknown read slot, the system's own failure
};

struct ReadResult {
    ReadStatus status = ReadStatus::Pending;
    std::uint32_t bytes = 0; // bytes the read received, also when it ended early
};

// Every USB operation the driver asks of the system. One implementation per
// platform (libusb, WinUSB) plus the simulated camera; the core never asks which
// one it runs on. The rest of what the driver asks of the system is Platform's.
// All results that the driver ignores are still reported, so that a backend's
// failures can be tested.
//
// Threads: every operation may be called from any thread, and at the same time as any other (the entry points'
// thread, the exposure worker, a guide call beside an exposure); a backend guards its own state. What each one
// blocks on is said with it: none waits longer than its own time-out or ABORT_DRAIN_LIMIT_MS.
class UsbHost {
  public:
    virtual ~UsbHost() = default;

    // Device enumeration: the path of the first present camera interface
    // (interface member 0). Done with the path; NoDevice when no camera is
    // present; NotSupported when the backend has no way to know the camera
    // (a build without USB IDs). Blocks on the system's enumeration only.
    virtual UsbOutcome findFirstDevicePath(std::string &path) = 0;

    // Opens a device path for overlapped I/O. Done with device set; NoDevice
    // when nothing is at the path (device left INVALID_OS_HANDLE), Other when
    // the system refuses it (access). Blocks on the system's open only.
    virtual UsbOutcome openDevice(const char *path, OsHandle &device) = 0;
    // The USB interface of an open device. Done with usbInterface set; NoDevice
    // for a stale device handle or a device gone; Other when the interface
    // cannot be had (taken by another program). Does not block on the device.
    virtual UsbOutcome initializeInterface(OsHandle device, OsHandle &usbInterface) = 0;
    // Releasing an interface or a device first ends its reads still in
    // flight, as abortPipe does on every pipe, and returns once none of them
    // can write into its target (blocking up to ABORT_DRAIN_LIMIT_MS). Done;
    // NoDevice for a handle that is none (never issued, or released already),
    // which changes nothing; TimedOut when a read had not come back within the
    // limit: the handle is released all the same, and that read's target may
    // still be written. The core never relies on the draining (closeUSB stops
    // the exposure and waits for its worker before releasing the handles); it
    // keeps a caller's buffer safe from a stray read.
    virtual UsbOutcome freeInterface(OsHandle usbInterface) = 0;
    virtual UsbOutcome closeDevice(OsHandle device) = 0;

    // One synchronous control transfer on endpoint 0. The data stage uses
    // buffer (length bytes, which may be null only when length is 0);
    // transferred receives the byte count of the data stage. Done; NoDevice;
    // Stall when the device refused the request; TimedOut when it did not
    // answer within the backend's control time-out, which bounds the call's
    // wait; Other.
    virtual UsbOutcome controlTransfer(OsHandle usbInterface, const SetupPacket &setup, std::uint8_t *buffer,
                                       std::uint32_t &transferred) = 0;

    // Sets a pipe's policy (value of valueLength bytes). Done; NoDevice for a
    // stale handle; NotSupported for a policy that is none of PipePolicy's, or
    // a pipe the backend does not take; Other for a value of the wrong size.
    // Does not block on the device.
    virtual UsbOutcome setPipePolicy(OsHandle usbInterface, std::uint8_t pipe, PipePolicy policy,
                                     std::uint32_t valueLength, const void *value) = 0;

    // Bulk reads. A slot holds one read at a time and an auto-reset event that
    // fires when that read ends, by data, a short packet, the pipe time-out, a
    // cancellation, a failure or the device leaving. Reads on one pipe end in
    // the order they were started. Nobody drains reads behind the caller's
    // back: whoever started a read learns of its end through its slot, and a
    // read's target must stay valid until then.

    // Read slots: created once, never destroyed; a second call with the same
    // or a smaller count changes nothing. Done, or Other when the system has
    // not the resources (events). Does not block.
    virtual UsbOutcome createReadSlots(unsigned count) = 0;
    // Starts one asynchronous bulk read of length bytes into target for slot,
    // resetting the slot's event, and returns without waiting for it. Done;
    // NoDevice for a stale handle or a device gone; NotSupported for a pipe
    // that is no IN pipe (its address has bit 7 clear), or not the bulk IN
    // pipe where the backend knows it; Other for no such slot or a slot whose
    // read is still in flight. A busy slot is refused, never cancelled: its
    // read goes on untouched and keeps its event and result. Unless Done, no
    // event fires for the new read. Does not block on the device.
    virtual UsbOutcome startBulkRead(OsHandle usbInterface, std::uint8_t pipe, unsigned slot, std::uint8_t *target,
                                     std::uint32_t length) = 0;
    // Waits up to timeoutMs (platform time) for the slot's event. Done once
    // the read has ended; TimedOut when the time passed and the read is still
    // in flight; Other at once when no read was started on the slot or there
    // is no such slot: nothing can end, and waiting would only burn the time.
    // Once a wait has seen a read's end, whether a later wait sees it again
    // (Done) or finds nothing in flight (Other) is the backend's: the core
    // waits for each read's end once. Blocks up to timeoutMs, no longer.
    virtual UsbOutcome waitReadSlot(unsigned slot, std::uint32_t timeoutMs) = 0;
    // The result of the slot's last read; Pending until its event has fired.
    // Does not block.
    virtual ReadResult readSlotResult(unsigned slot) = 0;
    // Ends every read in flight on the pipe and returns once each has ended
    // (as Cancelled, or NoDevice when the device left meanwhile) and fired its
    // event, so that no read writes into its target any more. The events stay
    // fired for the reads' owner to see. Done, also when the pipe had no read
    // in flight; NoDevice for a handle that is none (never issued, or
    // released: its release ended its reads), or where the backend cannot tell
    // that apart, for a device gone; TimedOut when a read had not come back
    // within ABORT_DRAIN_LIMIT_MS, the bound of the wait for a platform that
    // never returns a cancelled read (its target may still be written).
    virtual UsbOutcome abortPipe(OsHandle usbInterface, std::uint8_t pipe) = 0;

    // One synchronous bulk write; written receives the bytes sent. Done;
    // NoDevice; Stall for a halted endpoint; TimedOut when the device did not
    // take the bytes within the backend's write time-out, which bounds the
    // call's wait; NotSupported for a pipe that is no OUT pipe (its address
    // has bit 7 set), or one the backend does not take; Other.
    virtual UsbOutcome bulkWrite(OsHandle usbInterface, std::uint8_t pipe, const std::uint8_t *data,
                                 std::uint32_t length, std::uint32_t &written) = 0;
};

// The backend this library was linked with.
UsbHost &usbHost();

} // namespace korvelux
