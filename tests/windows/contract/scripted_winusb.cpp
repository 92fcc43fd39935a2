// scripted_winusb.cpp: WinUSB stand-ins on the simulated camera's model, with a pump that ends overlapped reads.
#include "scripted_winusb.h"

#include "sim/camera_model.h"
#include "sim/sim_camera.h"
#include "wire/request_codes.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace wincontract {

namespace {

using korvelux::sim::BulkReadStatus;
namespace sim = korvelux::sim;

// The NTSTATUS values the WinUSB stack ends a bulk read with.
constexpr ULONG_PTR NT_SUCCESS_STATUS = 0;
// Stored in OVERLAPPED.Internal while a read is in flight; HasOverlappedIoCompleted tests for
// exactly this value.
constexpr ULONG_PTR NT_PENDING = 0x00000103;          // STATUS_PENDING
constexpr ULONG_PTR NT_UNSUCCESSFUL = 0xC0000001;     // a stall: ERROR_GEN_FAILURE
constexpr ULONG_PTR NT_IO_TIMEOUT = 0xC00000B5;       // the pipe time-out: ERROR_SEM_TIMEOUT
constexpr ULONG_PTR NT_CANCELLED = 0xC0000120;        // ERROR_OPERATION_ABORTED
constexpr ULONG_PTR NT_DEVICE_NOT_EXIST = 0xC00000C0; // the device left: ERROR_DEV_NOT_EXIST

// Pending shares the exit of Failed, but the pump skips pending reads and never passes it in.
ULONG_PTR ntStatusOf(BulkReadStatus status) {
    switch (status) {
    case BulkReadStatus::Completed:
        return NT_SUCCESS_STATUS;
    case BulkReadStatus::TimedOut:
        return NT_IO_TIMEOUT;
    case BulkReadStatus::Cancelled:
        return NT_CANCELLED;
    case BulkReadStatus::NoDevice:
        return NT_DEVICE_NOT_EXIST;
    case BulkReadStatus::Failed:
    case BulkReadStatus::Pending:
        break;
    }
    return NT_UNSUCCESSFUL;
}

// The interface handle of a camera: its bus generation, so that the handle
// of a camera that left stays dead when another comes.
WINUSB_INTERFACE_HANDLE interfaceOf(std::uint32_t generation) {
    // Generation 3 gives 0x10003. The offset keeps generation 0 from becoming a null handle.
    return reinterpret_cast<WINUSB_INTERFACE_HANDLE>(static_cast<std::uintptr_t>(0x10000 + generation));
}

// The OVERLAPPED belongs to the caller and must stay valid until the pump has ended the read.
// streamSlot is also the index into slotBusy_.
struct InFlight {
    LPOVERLAPPED overlapped;
    unsigned streamSlot;
};

// The stream's own read slots, one per overlapped read in flight.
constexpr unsigned STREAM_SLOTS = 128;

// One mutex guards the open handles, the reads in flight and the slot table, which API callers
// share with the pump thread. startRead adds a read and returns at once; the pump later finds its
// stream read ended, completes the OVERLAPPED and frees the slot.
class Scripted {
  public:
    // Stricter than open(): the handle must be open and its camera still the one present. After an
    // unplug a handle is open but no longer live.
    bool live(WINUSB_INTERFACE_HANDLE usbInterface) {
        std::lock_guard lock(mutex_);
        return liveLocked(usbInterface);
    }
    bool initialize(WINUSB_INTERFACE_HANDLE &usbInterface) {
        std::lock_guard lock(mutex_);
        if (!sim::camera().present()) return false;
        usbInterface = interfaceOf(sim::camera().generation());
        open_.push_back(usbInterface);
        return true;
    }
    // False for a handle that is not open, as WinUsb_Free on a freed handle.
    bool free(WINUSB_INTERFACE_HANDLE usbInterface) {
        std::lock_guard lock(mutex_);
        // Erases each equal entry, so one free ends all opens of the same camera, and a second
        // free returns false.
        return std::erase(open_, usbInterface) > 0;
    }
    bool open(WINUSB_INTERFACE_HANDLE usbInterface) {
        std::lock_guard lock(mutex_);
        return std::find(open_.begin(), open_.end(), usbInterface) != open_.end();
    }
    bool startRead(WINUSB_INTERFACE_HANDLE usbInterface, PUCHAR buffer, ULONG length, LPOVERLAPPED overlapped) {
        std::lock_guard lock(mutex_);
        if (!liveLocked(usbInterface)) {
            SetLastError(ERROR_DEVICE_NOT_CONNECTED);
            return false;
        }
        // The first read creates the slots and the pump, so a run without reads has no thread. The
        // slots must exist before the stream is asked to start a read.
        if (!started_) {
            sim::frameStream().createSlots(STREAM_SLOTS);
            // The new thread waits for mutex_, which is held until startRead returns, so it first
            // sees the read fully recorded.
            pump_ = std::thread([this] { pumpLoop(); });
            started_ = true;
        }
        unsigned slot = 0;
        // Takes the lowest free slot: with 0 and 2 busy, slot 1. With all 128 busy the loop ends
        // at STREAM_SLOTS, and the read is refused below.
        while (slot < STREAM_SLOTS && slotBusy_[slot])
            ++slot;
        // Marked pending before the stream read starts, so that a completion can only come after
        // this and is not overwritten by it.
        overlapped->Internal = NT_PENDING;
        overlapped->InternalHigh = 0;
        if (slot == STREAM_SLOTS || !sim::frameStream().startRead(slot, buffer, length)) {
            SetLastError(ERROR_DEVICE_NOT_CONNECTED);
            return false;
        }
        slotBusy_[slot] = true;
        // Added at the end, which keeps the list in starting order for the pump.
        flying_.push_back({overlapped, slot});
        SetLastError(ERROR_IO_PENDING);
        return true;
    }
    unsigned inFlight() {
        std::lock_guard lock(mutex_);
        return static_cast<unsigned>(flying_.size());
    }
    void stop() {
        {
            std::lock_guard lock(mutex_);
            // Without a read there is no thread to join. Once one has started, stop may be called
            // only once, as a joined thread cannot be joined again.
            if (!started_) return;
            stopping_ = true;
        }
        // Joined outside the lock: the pump needs mutex_ to see stopping_, so joining while
        // holding it would deadlock.
        pump_.join();
    }

  private:
    // Expects mutex_ to be held by the caller; locking here again would deadlock, as std::mutex is
    // not recursive.
    bool liveLocked(WINUSB_INTERFACE_HANDLE usbInterface) const {
        return sim::camera().present() && usbInterface == interfaceOf(sim::camera().generation()) &&
               std::find(open_.begin(), open_.end(), usbInterface) != open_.end();
    }
    // Ends, in the order they were started, the overlapped reads whose stream
    // reads have ended: byte count first, then the status that marks the
    // record done, then the event.
    void pumpLoop() {
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                // Reads still in the list are left as they are, with no event set, so nobody may
                // be waiting for one when the pump is stopped.
                if (stopping_) return;
                for (auto it = flying_.begin(); it != flying_.end();) {
                    const sim::BulkReadResult r = sim::frameStream().result(it->streamSlot);
                    if (r.status == BulkReadStatus::Pending) {
                        ++it;
                        continue;
                    }
                    // Copied out because the entry is erased before the event is set.
                    LPOVERLAPPED overlapped = it->overlapped;
                    overlapped->InternalHigh = r.bytes;
                    // A waiter may look at the status without taking the mutex; the fence keeps
                    // the byte count from becoming visible after the status that announces it.
                    std::atomic_thread_fence(std::memory_order_release);
                    overlapped->Internal = ntStatusOf(r.status);
                    slotBusy_[it->streamSlot] = false;
                    it = flying_.erase(it);
                    // The last use of the record: once the event is set, its owner may reuse the
                    // OVERLAPPED for another read.
                    SetEvent(overlapped->hEvent);
                }
            }
            // Slept outside the lock, so that callers can start reads meanwhile. A read may
            // therefore end a millisecond or more after its stream read did.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::mutex mutex_;
    std::vector<WINUSB_INTERFACE_HANDLE> open_;
    std::vector<InFlight> flying_;
    bool slotBusy_[STREAM_SLOTS] = {};
    bool started_ = false;
    bool stopping_ = false;
    std::thread pump_;
};

Scripted &scripted() {
    static Scripted instance;
    return instance;
}

// The device handle is ignored, which is why the rig can open an ordinary file as its device.
WINBOOL WINAPI initialize(HANDLE, PWINUSB_INTERFACE_HANDLE usbInterface) {
    return scripted().initialize(*usbInterface) ? TRUE : FALSE;
}

WINBOOL WINAPI freeInterface(WINUSB_INTERFACE_HANDLE usbInterface) {
    if (scripted().free(usbInterface)) return TRUE;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

WINBOOL WINAPI controlTransfer(WINUSB_INTERFACE_HANDLE usbInterface, WINUSB_SETUP_PACKET packet, PUCHAR buffer, ULONG,
                               PULONG transferred, LPOVERLAPPED) {
    *transferred = 0;
    if (!scripted().live(usbInterface)) {
        SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        return FALSE;
    }
    sim::ControlSetup setup;
    setup.requestType = packet.RequestType;
    setup.request = packet.Request;
    setup.value = packet.Value;
    setup.index = packet.Index;
    setup.length = packet.Length;
    // The stack's answer when the device gives none within the control pipe's time-out.
    if (!sim::camera().answers(setup)) {
        SetLastError(ERROR_SEM_TIMEOUT);
        return FALSE;
    }
    std::uint32_t count = 0;
    // The count is passed on even when the request fails, so a failed transfer can still report
    // bytes.
    const bool ok = sim::camera().control(setup, buffer, count);
    *transferred = count;
    if (!ok) SetLastError(ERROR_GEN_FAILURE);
    return ok ? TRUE : FALSE;
}

WINBOOL WINAPI setPipePolicy(WINUSB_INTERFACE_HANDLE usbInterface, UCHAR pipe, ULONG policy, ULONG length,
                             PVOID value) {
    if (!scripted().live(usbInterface)) return FALSE;
    // The stack's pipe time-out: the stream ends reads that wait longer.
    if (policy == PIPE_TRANSFER_TIMEOUT && pipe == korvelux::BULK_IN_PIPE && length == sizeof(ULONG)) {
        ULONG milliseconds = 0;
        std::memcpy(&milliseconds, value, sizeof milliseconds);
        sim::camera().setPipeTimeout(milliseconds);
        sim::frameStream().setPipeTimeout(milliseconds);
    }
    return TRUE;
}

WINBOOL WINAPI readPipe(WINUSB_INTERFACE_HANDLE usbInterface, UCHAR pipe, PUCHAR buffer, ULONG length, PULONG,
                        LPOVERLAPPED overlapped) {
    // Only overlapped reads on the IN pipe are modelled, since the pump needs a record to
    // complete.
    if (pipe != korvelux::BULK_IN_PIPE || overlapped == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The result can be dropped, because startRead sets the last error on each way out:
    // ERROR_IO_PENDING for a started read, ERROR_DEVICE_NOT_CONNECTED for a refused one.
    scripted().startRead(usbInterface, buffer, length, overlapped);
    return FALSE; // pending, or failed: GetLastError says which
}

WINBOOL WINAPI writePipe(WINUSB_INTERFACE_HANDLE usbInterface, UCHAR pipe, PUCHAR buffer, ULONG length, PULONG written,
                         LPOVERLAPPED) {
    *written = 0;
    if (!scripted().live(usbInterface) || pipe != korvelux::BULK_OUT_PIPE) {
        SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        return FALSE;
    }
    if (!sim::camera().takesBulkOut()) {
        SetLastError(ERROR_SEM_TIMEOUT);
        return FALSE;
    }
    for (ULONG i = 0; i < length; ++i)
        sim::frameStream().commandByte(buffer[i]);
    *written = length;
    return TRUE;
}

WINBOOL WINAPI abortPipe(WINUSB_INTERFACE_HANDLE usbInterface, UCHAR pipe) {
    // A freed handle is refused; one whose device left still ends its reads.
    if (!scripted().open(usbInterface)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Only the stream reads are aborted here. Their OVERLAPPED records end in a later round of the
    // pump, so a caller must still wait for the events.
    if (pipe == korvelux::BULK_IN_PIPE) sim::frameStream().abortReads();
    return TRUE;
}

// Only WinUSB is marked ready and SetupAPI is left out: the device path comes from the rig, not
// from a search.
korvelux::winusb::WinUsbApi makeApi() {
    korvelux::winusb::WinUsbApi api;
    api.initialize = initialize;
    api.free = freeInterface;
    api.controlTransfer = controlTransfer;
    api.setPipePolicy = setPipePolicy;
    api.readPipe = readPipe;
    api.writePipe = writePipe;
    api.abortPipe = abortPipe;
    api.winUsbReady = true;
    return api;
}

} // namespace

const korvelux::winusb::WinUsbApi &scriptedWinUsb() {
    // Static, so the returned reference stays valid for hosts that live as long as the program.
    static const korvelux::winusb::WinUsbApi api = makeApi();
    return api;
}

unsigned readsInFlight() { return scripted().inFlight(); }

void stopPump() { scripted().stop(); }

} // namespace wincontract
