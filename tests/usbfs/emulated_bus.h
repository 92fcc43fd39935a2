// emulated_bus.h: the simulated camera on an emulated USB bus (umockdev), seen by libusb through usbfs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

namespace korvelux::usbfs {

// One transfer as the device saw it on the wire.
struct WireRecord {
    enum Kind { Control, BulkOut, BulkInSubmitted, BulkInDiscarded } kind = Control;
    std::uint8_t requestType = 0, request = 0;
    std::uint16_t value = 0, index = 0, length = 0;
    std::vector<std::uint8_t> data; // OUT data stage or bulk OUT bytes
    std::uint8_t endpoint = 0;
    std::uint32_t bulkLength = 0; // bytes a bulk IN read asked for
    std::uint32_t generation = 0; // the device (bus generation) it reached
};

// The bus of one test process. Created before libusb first looks at the
// bus; the camera model (sim::camera()) answers every control request, and a
// watcher follows the model leaving the bus and coming back.
class EmulatedBus {
  public:
    static EmulatedBus &instance();

    // A new camera on the bus, bare or running its firmware; the device of
    // the previous camera leaves the bus first.
    void plug(bool firmwareRunning);
    // The device leaves the bus now: transfers in flight end as the kernel
    // ends them on a disconnect, and every later one fails.
    void unplug();
    // True when libusb can reach a device at that moment.
    bool devicePresent() const;
    std::uint8_t deviceAddress() const;

    // Where bulk IN reads get their bytes: from the camera model's frame
    // stream (frames as the firmware streams them), or, when off, only from
    // segments a test hands in with streamBulkIn.
    void useFrameStream(bool on);
    // Bytes for the bulk IN pipe. Pending reads fill in order; a segment that
    // ends before a read is full ends that read short, as a short packet does.
    void streamBulkIn(std::vector<std::uint8_t> segment);
    // Bulk IN reads submitted and not yet ended.
    unsigned pendingBulkIn() const;

    std::vector<WireRecord> wireLog() const;
    void clearWireLog();

    // Stops following the model; called before the process exits, whose
    // static objects (the model's among them) the watcher must not outlive.
    void stopWatching();

    // Handles one ioctl on a device node; the umockdev worker thread calls it.
    bool handleIoctl(UMockdevIoctlClient *client);

    ~EmulatedBus();

  private:
    struct Urb {
        UMockdevIoctlData *data = nullptr;   // the client's usbdevfs_urb, kept for the reap
        UMockdevIoctlData *buffer = nullptr; // its data buffer, written back at the reap
        std::uint8_t type = 0, endpoint = 0;
        int bufferLength = 0;
        int actualLength = 0;
        int status = 0;
        int streamSlot = -1; // the frame stream's read feeding this URB
        int streamBase = 0;  // bytes it had before its read was last restarted
    };
    struct Device {
        std::string node;    // /dev/bus/usb/001/DDD
        std::string syspath; // /sys/devices/...
        std::uint8_t address = 0;
        std::uint32_t generation = 0;
        bool gone = false;
        std::deque<std::shared_ptr<Urb>> flying; // submitted, not ended
        std::deque<std::shared_ptr<Urb>> ended;  // ended, not reaped
    };

    EmulatedBus();
    // These change the testbed: called with plugMutex_ held, mutex_ not held
    // (umockdev's worker may need mutex_ meanwhile).
    void addDevice(std::uint32_t generation, bool firmwareRunning);
    void removeCurrentDevice(bool byTest);
    void followModel();
    void watch();
    // These run with mutex_ held.
    void endUrbLocked(Device &device, std::shared_ptr<Urb> urb, int status); // by value: it leaves the queue
    void feedBulkInLocked();
    // Hands a bulk IN URB to the frame stream; false when the stream is gone.
    bool startStreamReadLocked(Urb &urb);
    // Ends the URBs whose frame-stream reads have ended.
    void pollFrameStreamLocked();
    // Takes one URB off the frame stream (a discard), keeping the others
    // queued in their order.
    void withdrawFromStreamLocked(Device &device, const std::shared_ptr<Urb> &urb);
    bool submit(Device &device, UMockdevIoctlClient *client, UMockdevIoctlData *arg);
    Device *deviceFor(UMockdevIoctlClient *client);

    std::mutex plugMutex_;
    mutable std::mutex mutex_;
    UMockdevTestbed *testbed_ = nullptr;
    UMockdevIoctlBase *handler_ = nullptr;
    std::map<std::string, Device> devices_; // every node ever created: old handles keep theirs
    Device *current_ = nullptr;
    std::uint8_t nextAddress_ = 2;
    std::uint32_t unpluggedGeneration_ = 0; // a generation the test took off the bus
    bool frameStreamOn_ = false;
    std::vector<bool> streamSlotBusy_;
    std::deque<std::vector<std::uint8_t>> stream_;
    std::size_t streamOffset_ = 0;
    std::vector<WireRecord> wire_;

    bool stopping_ = false;
    std::condition_variable stopCv_;
    std::thread watcher_;
};

// The USB descriptors the bus shows for the model's current state, as the
// kernel's usbfs "descriptors" attribute holds them.
std::vector<std::uint8_t> deviceDescriptors(bool firmwareRunning);

} // namespace korvelux::usbfs
