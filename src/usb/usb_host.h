// usb_host.h: the one table of platform operations the driver core calls.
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

// How a bulk read ended, learned once its slot's event has fired.
enum class ReadStatus : std::uint8_t {
    Pending,   // the event has not fired yet
    Completed, // data or a short packet ended it
    TimedOut,  // the pipe time-out ended it
    Cancelled, // an abort of the pipe ended it
    NoDevice,  // the device left the bus or its handle was closed
};

struct ReadResult {
    ReadStatus status = ReadStatus::Pending;
    std::uint32_t bytes = 0; // bytes the read received, also when it ended early
};

using ThreadEntry = void (*)();

// Every operation the driver asks of the platform. One implementation per
// platform (libusb, WinUSB) plus the simulated camera; the core never asks which
// one it runs on. All results that the driver ignores are still reported, so
// that a backend's failures can be tested.
class UsbHost {
  public:
    virtual ~UsbHost() = default;

    // Device enumeration: the path of the first present camera interface
    // (interface member 0). False when no camera is present.
    virtual bool findFirstDevicePath(std::string &path) = 0;

    // Opens a device path for overlapped I/O; INVALID_OS_HANDLE on failure.
    virtual OsHandle openDevice(const char *path) = 0;
    // The USB interface of an open device; false on failure.
    virtual bool initializeInterface(OsHandle device, OsHandle &usbInterface) = 0;
    virtual void freeInterface(OsHandle usbInterface) = 0;
    virtual void closeDevice(OsHandle device) = 0;

    // One synchronous control transfer on endpoint 0. The data stage uses
    // buffer (length bytes, which may be null only when length is 0).
    // True on success; transferred receives the byte count of the data stage.
    virtual bool controlTransfer(OsHandle usbInterface, const SetupPacket &setup, std::uint8_t *buffer,
                                 std::uint32_t &transferred) = 0;

    virtual bool setPipePolicy(OsHandle usbInterface, std::uint8_t pipe, PipePolicy policy, std::uint32_t valueLength,
                               const void *value) = 0;

    // Read slots: created once (an auto-reset event each), never destroyed.
    virtual bool createReadSlots(unsigned count) = 0;
    // Starts one asynchronous bulk read of length bytes into target for slot.
    // Starting resets the slot's event. False when the read could not be
    // started (its event then never fires).
    virtual bool startBulkRead(OsHandle usbInterface, std::uint8_t pipe, unsigned slot, std::uint8_t *target,
                               std::uint32_t length) = 0;
    // Waits up to timeoutMs (host time) for the slot's event; true once fired.
    virtual bool waitReadSlot(unsigned slot, std::uint32_t timeoutMs) = 0;
    // The result of the slot's last read; valid once its event has fired.
    virtual ReadResult readSlotResult(unsigned slot) = 0;
    // Ends every read in flight on the pipe; each ends as Cancelled (or
    // NoDevice) and fires its event.
    virtual void abortPipe(OsHandle usbInterface, std::uint8_t pipe) = 0;

    // One synchronous bulk write.
    virtual bool bulkWrite(OsHandle usbInterface, std::uint8_t pipe, const std::uint8_t *data, std::uint32_t length,
                           std::uint32_t &written) = 0;

    // Every delay of the driver. Host time: the simulated camera may run it
    // faster than real time.
    virtual void sleepMs(std::uint32_t milliseconds) = 0;
    // A monotonic clock in the same host time as sleepMs and the waits.
    virtual std::uint64_t monotonicMs() = 0;

    // Starts a detached thread running entry at the highest priority the
    // platform grants; stackBytes is a request the platform may round up.
    virtual bool startThread(ThreadEntry entry, std::size_t stackBytes) = 0;

    // Releases the caller's semaphore by one (a HANDLE or a sem_t*).
    virtual void releaseSemaphore(void *semaphore) = 0;

    // The one message the driver shows; returns once it is dismissed.
    virtual void showMessage(const char *text, const char *caption) = 0;
};

// The backend this library was linked with.
UsbHost &usbHost();

} // namespace korvelux
