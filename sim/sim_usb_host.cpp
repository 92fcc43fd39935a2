// sim_usb_host.cpp: the UsbHost of the simulated camera, in-process: the driver's transfers translated to the model's.
#include "sim/sim_usb_host.h"

#include "sim/sim_camera.h"
#include "sim/sim_clock.h"
#include "sim/transfer.h"
#include "usb/usb_host.h"
#include "wire/request_codes.h"

#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace korvelux::sim {

namespace {

// Answers the driver's USB calls from the simulated camera in the same process. A host finds the
// path, opens the device, initializes the interface on that handle and then transfers on the
// interface handle; control requests go to the controller, bulk traffic to the frame stream. One
// handle table serves the whole process, and transfers check their handle against the camera's
// present bus generation. Waiting on a slot, reading its result and aborting a pipe check no
// handle.
constexpr const char *SIM_DEVICE_PATH = "sim://korvelux/0";

// The device path the camera enumerates under; a fault can make it longer.
std::string devicePath() {
    std::string path = SIM_DEVICE_PATH;
    const long length = camera().fault(Fault::DevicePathLength);
    // Lengths up to the plain path's 16 characters change nothing. A length of 20 gives the path,
    // a slash and three x's, 20 characters in all.
    if (length > static_cast<long>(path.size())) {
        path += '/';
        path.resize(static_cast<std::size_t>(length), 'x');
    }
    return path;
}

// Handles are unique numbers that remember what they are and the bus
// generation they were opened on: a handle of a device that left the bus
// stays dead when another one comes, and a released handle is dead at once.
enum class HandleKind : std::uint8_t { Device, Interface };
constexpr HandleKind DEVICE_TAG = HandleKind::Device;
constexpr HandleKind INTERFACE_TAG = HandleKind::Interface;
struct HandleInfo {
    HandleKind kind;
    std::uint32_t generation;
};

class HandleTable {
  public:
    OsHandle issue(HandleKind kind, std::uint32_t generation) {
        std::lock_guard lock(mutex_);
        const OsHandle handle = next_++;
        handles_[handle] = {kind, generation};
        return handle;
    }
    // Looks at the kind but not at the generation, so a handle whose device has left can still be
    // released. A second release finds nothing and returns false.
    bool release(OsHandle handle, HandleKind kind) {
        std::lock_guard lock(mutex_);
        const auto it = handles_.find(handle);
        if (it == handles_.end() || it->second.kind != kind) return false;
        handles_.erase(it);
        return true;
    }
    // Hands out a copy, which stays valid if another thread releases the handle once the lock is
    // dropped.
    std::optional<HandleInfo> find(OsHandle handle) const {
        std::lock_guard lock(mutex_);
        const auto it = handles_.find(handle);
        if (it == handles_.end()) return std::nullopt;
        return it->second;
    }
    HandleCounts counts() const {
        std::lock_guard lock(mutex_);
        HandleCounts c;
        for (const auto &[handle, info] : handles_)
            ++(info.kind == HandleKind::Device ? c.devices : c.interfaces);
        return c;
    }
    // Leaves next_ counting, so a number held from before the clear never matches a handle issued
    // after it.
    void clear() {
        std::lock_guard lock(mutex_);
        handles_.clear();
    }

  private:
    mutable std::mutex mutex_;
    OsHandle next_ = 0x100;
    std::map<OsHandle, HandleInfo> handles_;
};

HandleTable &handleTable() {
    static HandleTable table;
    return table;
}

ControlSetup toModel(const SetupPacket &setup) {
    return ControlSetup{setup.requestType, setup.request, setup.value, setup.index, setup.length};
}

ReadStatus fromModel(BulkReadStatus status) {
    switch (status) {
    case BulkReadStatus::Pending:
        return ReadStatus::Pending;
    case BulkReadStatus::Completed:
        return ReadStatus::Completed;
    case BulkReadStatus::TimedOut:
        return ReadStatus::TimedOut;
    case BulkReadStatus::Cancelled:
        return ReadStatus::Cancelled;
    case BulkReadStatus::NoDevice:
        return ReadStatus::NoDevice;
    case BulkReadStatus::Failed:
        break;
    }
    return ReadStatus::Failed;
}

// Being in the table is not enough: a handle issued under generation 1 fails while the camera is
// absent, and also once it reports generation 2. The table's lock is already released when the
// camera is asked.
bool handleLive(OsHandle handle, HandleKind kind) {
    const auto info = handleTable().find(handle);
    if (!info || info->kind != kind) return false;
    const CameraModel &cam = camera();
    return cam.present() && info->generation == cam.generation();
}

class SimUsbHost final : public UsbHost {
  public:
    UsbOutcome findFirstDevicePath(std::string &path) override {
        if (!camera().present()) return UsbOutcome::NoDevice;
        path = devicePath();
        return UsbOutcome::Done;
    }

    UsbOutcome openDevice(const char *path, OsHandle &device) override {
        device = INVALID_OS_HANDLE;
        if (path == nullptr) return UsbOutcome::Other;
        if (!camera().present() || devicePath() != path) return UsbOutcome::NoDevice;
        if (camera().fault(Fault::RefuseOpen) != 0) return UsbOutcome::Other; // as a system refusing access
        device = handleTable().issue(HandleKind::Device, camera().generation());
        return UsbOutcome::Done;
    }

    UsbOutcome initializeInterface(OsHandle device, OsHandle &usbInterface) override {
        if (!handleLive(device, DEVICE_TAG)) return UsbOutcome::NoDevice;
        if (camera().fault(Fault::RefuseInterface) != 0) return UsbOutcome::Other; // as one another program holds
        usbInterface = handleTable().issue(HandleKind::Interface, camera().generation());
        return UsbOutcome::Done;
    }

    // Releasing works also after the device left the bus, as it does on a
    // real host, and ends the reads still in flight: the camera has one
    // interface, so they are all of this handle.
    // The model ends every read on an abort before it returns: nothing is left to drain, so never TimedOut.
    UsbOutcome freeInterface(OsHandle usbInterface) override {
        if (!handleTable().release(usbInterface, HandleKind::Interface)) return UsbOutcome::NoDevice;
        frameStream().abortReads();
        return UsbOutcome::Done;
    }
    UsbOutcome closeDevice(OsHandle device) override {
        if (!handleTable().release(device, HandleKind::Device)) return UsbOutcome::NoDevice;
        frameStream().abortReads();
        return UsbOutcome::Done;
    }

    UsbOutcome controlTransfer(OsHandle usbInterface, const SetupPacket &setup, std::uint8_t *buffer,
                               std::uint32_t &transferred) override {
        transferred = 0;
        if (!handleLive(usbInterface, INTERFACE_TAG)) return UsbOutcome::NoDevice;
        // A request the camera leaves unanswered: in process, nothing needs waiting out to know it.
        if (!camera().answers(toModel(setup))) return UsbOutcome::TimedOut;
        if (camera().control(toModel(setup), buffer, transferred)) return UsbOutcome::Done;
        // A request the camera does not take is stalled, as a device does; one that finds it gone is not.
        return camera().present() ? UsbOutcome::Stall : UsbOutcome::NoDevice;
    }

    UsbOutcome setPipePolicy(OsHandle usbInterface, std::uint8_t pipe, PipePolicy policy, std::uint32_t valueLength,
                             const void *value) override {
        if (!handleLive(usbInterface, INTERFACE_TAG)) return UsbOutcome::NoDevice;
        if (!isPipePolicy(policy)) return UsbOutcome::NotSupported;
        if (value == nullptr) return UsbOutcome::Other;
        if (policy == PipePolicy::TransferTimeout && pipe == BULK_IN_PIPE && valueLength == 4) {
            std::uint32_t ms = 0;
            std::memcpy(&ms, value, 4);
            camera().setPipeTimeout(ms);
            frameStream().setPipeTimeout(ms);
        }
        return UsbOutcome::Done;
    }

    UsbOutcome createReadSlots(unsigned count) override {
        return frameStream().createSlots(count) ? UsbOutcome::Done : UsbOutcome::Other;
    }

    UsbOutcome startBulkRead(OsHandle usbInterface, std::uint8_t pipe, unsigned slot, std::uint8_t *target,
                             std::uint32_t length) override {
        if (!handleLive(usbInterface, INTERFACE_TAG)) return UsbOutcome::NoDevice;
        if (pipe != BULK_IN_PIPE) return UsbOutcome::NotSupported;
        if (!frameStream().startRead(slot, target, length)) return UsbOutcome::Other;
        readSlots_.started(slot);
        return UsbOutcome::Done;
    }

    // The stream counts a slot that never had a read as ended; a wait for one has nothing to wait for.
    UsbOutcome waitReadSlot(unsigned slot, std::uint32_t timeoutMs) override {
        if (!readSlots_.everStarted(slot)) return UsbOutcome::Other;
        return frameStream().wait(slot, timeoutMs) ? UsbOutcome::Done : UsbOutcome::TimedOut;
    }

    ReadResult readSlotResult(unsigned slot) override {
        const BulkReadResult result = frameStream().result(slot);
        return ReadResult{fromModel(result.status), result.bytes};
    }

    // Any handle issued and not released: the reads of a device that left are ended as well.
    UsbOutcome abortPipe(OsHandle usbInterface, std::uint8_t pipe) override {
        const auto info = handleTable().find(usbInterface);
        if (!info || info->kind != HandleKind::Interface) return UsbOutcome::NoDevice;
        if (pipe == BULK_IN_PIPE) frameStream().abortReads();
        return UsbOutcome::Done;
    }

    UsbOutcome bulkWrite(OsHandle usbInterface, std::uint8_t pipe, const std::uint8_t *data, std::uint32_t length,
                         std::uint32_t &written) override {
        written = 0;
        if (!handleLive(usbInterface, INTERFACE_TAG)) return UsbOutcome::NoDevice;
        if (pipe != BULK_OUT_PIPE) return UsbOutcome::NotSupported;
        if (data == nullptr && length > 0) return UsbOutcome::Other;
        if (!camera().takesBulkOut()) return UsbOutcome::TimedOut;
        for (std::uint32_t i = 0; i < length; ++i)
            frameStream().commandByte(data[i]);
        written = length;
        return UsbOutcome::Done;
    }

  private:
    // The slots a read was ever started on.
    class StartedSlots {
      public:
        void started(unsigned slot) {
            std::lock_guard lock(mutex_);
            if (slot >= started_.size()) started_.resize(slot + 1, false);
            started_[slot] = true;
        }
        bool everStarted(unsigned slot) const {
            std::lock_guard lock(mutex_);
            return slot < started_.size() && started_[slot];
        }

      private:
        mutable std::mutex mutex_;
        std::vector<bool> started_;
    };
    StartedSlots readSlots_;
};

} // namespace

HandleCounts heldHandles() { return handleTable().counts(); }
// Ends no reads, unlike releasing a handle; ksim_reset has the camera end them first.
void forgetHandles() { handleTable().clear(); }

} // namespace korvelux::sim

namespace korvelux {
UsbHost &usbHost() {
    static sim::SimUsbHost host;
    return host;
}
} // namespace korvelux
