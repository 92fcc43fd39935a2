// sim_usb_host.cpp: the UsbHost of the simulated camera, in-process.
#include "sim/camera_model.h"
#include "sim/frame_stream.h"
#include "sim/sim_clock.h"
#include "usb/platform_services.h"
#include "usb/request_codes.h"
#include "usb/usb_host.h"

#include "sim/sim_usb_host.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace korvelux::sim {

namespace {

std::mutex sleepMutex;
std::vector<std::uint32_t> sleeps;
void recordSleep(std::uint32_t milliseconds) {
    std::lock_guard lock(sleepMutex);
    sleeps.push_back(milliseconds);
}

constexpr const char *SIM_DEVICE_PATH = "sim://korvelux/0";

// Handles carry the bus generation they were opened on, so that a handle of a
// camera that left the bus stays dead when another one comes.
constexpr OsHandle DEVICE_TAG = 1;
constexpr OsHandle INTERFACE_TAG = 2;
OsHandle makeHandle(std::uint32_t generation, OsHandle tag) { return (static_cast<OsHandle>(generation) << 4) | tag; }
bool handleLive(OsHandle handle, OsHandle tag) {
    const CameraModel &cam = camera();
    return cam.present() && handle == makeHandle(cam.generation(), tag);
}

class SimUsbHost final : public UsbHost {
public:
    bool findFirstDevicePath(std::string &path) override {
        if (!camera().present()) return false;
        path = SIM_DEVICE_PATH;
        return true;
    }

    OsHandle openDevice(const char *path) override {
        if (path == nullptr || std::strcmp(path, SIM_DEVICE_PATH) != 0 || !camera().present())
            return INVALID_OS_HANDLE;
        return makeHandle(camera().generation(), DEVICE_TAG);
    }

    bool initializeInterface(OsHandle device, OsHandle &usbInterface) override {
        if (!handleLive(device, DEVICE_TAG)) return false;
        usbInterface = makeHandle(camera().generation(), INTERFACE_TAG);
        return true;
    }

    void freeInterface(OsHandle) override {}
    void closeDevice(OsHandle) override {}

    bool controlTransfer(OsHandle usbInterface, const SetupPacket &setup, std::uint8_t *buffer,
                         std::uint32_t &transferred) override {
        transferred = 0;
        if (!handleLive(usbInterface, INTERFACE_TAG)) return false;
        return camera().control(setup, buffer, transferred);
    }

    bool setPipePolicy(OsHandle usbInterface, std::uint8_t pipe, PipePolicy policy, std::uint32_t valueLength,
                       const void *value) override {
        if (!handleLive(usbInterface, INTERFACE_TAG) || value == nullptr) return false;
        if (policy == PipePolicy::TransferTimeout && pipe == BULK_IN_PIPE && valueLength == 4) {
            std::uint32_t ms = 0;
            std::memcpy(&ms, value, 4);
            camera().setPipeTimeout(ms);
            frameStream().setPipeTimeout(ms);
        }
        return true;
    }

    bool createReadSlots(unsigned count) override { return frameStream().createSlots(count); }

    bool startBulkRead(OsHandle usbInterface, std::uint8_t pipe, unsigned slot, std::uint8_t *target,
                       std::uint32_t length) override {
        if (!handleLive(usbInterface, INTERFACE_TAG) || pipe != BULK_IN_PIPE) return false;
        return frameStream().startRead(slot, target, length);
    }

    bool waitReadSlot(unsigned slot, std::uint32_t timeoutMs) override { return frameStream().wait(slot, timeoutMs); }

    ReadResult readSlotResult(unsigned slot) override { return frameStream().result(slot); }

    void abortPipe(OsHandle, std::uint8_t pipe) override {
        if (pipe == BULK_IN_PIPE) frameStream().abortReads();
    }

    bool bulkWrite(OsHandle usbInterface, std::uint8_t pipe, const std::uint8_t *data, std::uint32_t length,
                   std::uint32_t &written) override {
        written = 0;
        if (!handleLive(usbInterface, INTERFACE_TAG) || pipe != BULK_OUT_PIPE) return false;
        for (std::uint32_t i = 0; i < length; ++i) frameStream().commandByte(data[i]);
        written = length;
        return true;
    }

    void sleepMs(std::uint32_t milliseconds) override {
        recordSleep(milliseconds);
        simClock().sleepMs(milliseconds);
    }
    std::uint64_t monotonicMs() override { return static_cast<std::uint64_t>(simClock().nowMs()); }

    bool startThread(ThreadEntry entry, std::size_t stackBytes) override {
        return platform::startThread(entry, stackBytes);
    }
    void releaseSemaphore(void *semaphore) override { platform::releaseSemaphore(semaphore); }
    void showMessage(const char *text, const char *caption) override { platform::showMessage(text, caption); }
};

} // namespace

std::vector<std::uint32_t> driverSleeps() {
    std::lock_guard lock(sleepMutex);
    return sleeps;
}

void clearDriverSleeps() {
    std::lock_guard lock(sleepMutex);
    sleeps.clear();
}

} // namespace korvelux::sim

namespace korvelux {
UsbHost &usbHost() {
    static sim::SimUsbHost host;
    return host;
}
} // namespace korvelux
