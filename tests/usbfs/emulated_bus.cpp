// emulated_bus.cpp: the emulated bus's devices (sysfs, device nodes, uevents) and their usbfs ioctls.
#include "usbfs/emulated_bus.h"

#include "sim/sim_camera.h"
#include "usb/request_codes.h"
#include "wire/byte_order.h"

#include <umockdev.h>

#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace korvelux::usbfs {

namespace {

// Plays the kernel's side of usbfs for libusb: umockdev supplies the sysfs entries, nodes and
// uevents, and the ioctls sent to a node are answered here from the simulated camera and its frame
// stream. A submitted URB waits in its device's flying list, moves to the ended list when data, an
// error, a discard or an unplug finishes it, and leaves with a reap. A watcher thread keeps the
// bus in step with the camera model and collects finished stream reads. plugMutex_ serialises
// arrivals and removals and is taken before mutex_, which guards the devices, URBs, slots and wire
// log.
constexpr int CONTROL_SETUP_BYTES = 8;
// Bulk IN URBs the frame stream can feed at once; a frame needs at most 19.
constexpr unsigned STREAM_SLOTS = 128;
constexpr unsigned BUS_NUMBER = 1;

// Bridges the GObject signal to the member function. TRUE tells umockdev that the request was
// answered; FALSE leaves it unhandled.
gboolean onHandleIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer bus) {
    return static_cast<EmulatedBus *>(bus)->handleIoctl(client) ? TRUE : FALSE;
}

// Two digits per byte with leading zeros, so 0x09 0x02 becomes "0902"; digits has room for the
// pair and its terminator.
std::string hex(const std::vector<std::uint8_t> &bytes) {
    std::string text;
    char digits[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        text += digits;
    }
    return text;
}

// Address 5 gives "/dev/bus/usb/001/005". The result is both the key in devices_ and the path
// announced to libusb, so the two cannot drift apart.
std::string nodeName(std::uint8_t address) {
    char node[64];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", BUS_NUMBER, address);
    return node;
}

} // namespace

// Returns the device descriptor followed by the configuration. The request goes straight to the
// camera model, not through submit, so it leaves no trace in the wire log. A failed or short
// answer aborts the test program, as no device could be announced without it.
std::vector<std::uint8_t> deviceDescriptors(bool firmwareRunning) {
    // The device descriptor is whatever the model answers, as the kernel
    // reads it when the device arrives.
    std::vector<std::uint8_t> bytes(DEVICE_DESCRIPTOR_BYTES);
    SetupPacket setup;
    setup.requestType = REQUEST_TYPE_STANDARD_IN;
    setup.request = REQ_GET_DESCRIPTOR;
    setup.value = DEVICE_DESCRIPTOR_VALUE;
    setup.length = DEVICE_DESCRIPTOR_BYTES;
    std::uint32_t transferred = 0;
    if (!sim::camera().control(setup, bytes.data(), transferred) || transferred != DEVICE_DESCRIPTOR_BYTES) {
        std::fprintf(stderr, "emulated bus: the camera model gave no device descriptor\n");
        std::abort();
    }
    // One configuration with interface 0; the running firmware adds the image
    // pipe and the command pipe.
    const std::uint8_t endpoints = firmwareRunning ? 2 : 0;
    // 18 bytes without endpoints, 9 + 9 + 14 = 32 with two. It has to equal the bytes appended
    // below, and it fits in one byte, which is why the byte after it is a plain 0.
    const std::uint16_t total = 9 + 9 + 7 * endpoints;
    const std::vector<std::uint8_t> configuration{
        9, 2, static_cast<std::uint8_t>(total), 0, 1, 1, 0, 0x80, 0xFA, 9, 4, 0, 0, endpoints, 0xFF, 0xFF, 0xFF, 0};
    bytes.insert(bytes.end(), configuration.begin(), configuration.end());
    if (firmwareRunning) {
        const std::vector<std::uint8_t> pipes{7, 5, BULK_IN_PIPE, 2, 0, 2, 0, 7, 5, BULK_OUT_PIPE, 2, 0, 2, 0};
        bytes.insert(bytes.end(), pipes.begin(), pipes.end());
    }
    return bytes;
}

// The object is never deleted, so its destructor does not run at exit; the watcher goes on until
// stopWatching or the end of the process.
EmulatedBus &EmulatedBus::instance() {
    static auto *const bus = new EmulatedBus; // lives as long as libusb may call in
    return *bus;
}

// The watcher starts last because its first pass already uses the testbed, the handler and the
// stream slots. An index into streamSlotBusy_ is the slot's number in the frame stream.
EmulatedBus::EmulatedBus() {
    testbed_ = umockdev_testbed_new();
    handler_ = umockdev_ioctl_base_new();
    g_signal_connect_after(handler_, "handle-ioctl", G_CALLBACK(onHandleIoctl), this);
    sim::frameStream().createSlots(STREAM_SLOTS);
    streamSlotBusy_.assign(STREAM_SLOTS, false);
    watcher_ = std::thread([this] { watch(); });
}

EmulatedBus::~EmulatedBus() { stopWatching(); }

// Can be called again after it has finished: a joined thread is no longer joinable. The join
// happens without mutex_, which the watcher needs to leave its loop.
void EmulatedBus::stopWatching() {
    {
        // Setting the flag under the lock keeps the watcher from missing the wakeup between
        // testing stopping_ and going to sleep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopCv_.notify_all();
    if (watcher_.joinable()) watcher_.join();
}

// Holding plugMutex_ across both steps keeps the watcher from acting on the reset by itself. On
// return the device has been announced, but libusb may not have handled the event yet.
void EmulatedBus::plug(bool firmwareRunning) {
    std::lock_guard plugLock(plugMutex_);
    sim::camera().reset(firmwareRunning);
    followModel();
}

// Takes the device off the bus while the model stays as it is; the remembered generation stops the
// watcher from plugging it back in. With no device on the bus this does nothing.
void EmulatedBus::unplug() {
    std::lock_guard plugLock(plugMutex_);
    removeCurrentDevice(true);
}

bool EmulatedBus::devicePresent() const {
    std::lock_guard lock(mutex_);
    return current_ != nullptr;
}

// 0 means that no device is on the bus.
std::uint8_t EmulatedBus::deviceAddress() const {
    std::lock_guard lock(mutex_);
    return current_ != nullptr ? current_->address : 0;
}

// Runs about every 5 ms until stopWatching. mutex_ is released before plugMutex_ is taken, since
// plug takes them in the opposite order and followModel locks mutex_ itself.
void EmulatedBus::watch() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        lock.unlock();
        {
            std::lock_guard plugLock(plugMutex_);
            followModel();
        }
        lock.lock();
        pollFrameStreamLocked();
        stopCv_.wait_for(lock, std::chrono::milliseconds(5), [this] { return stopping_; });
    }
}

// Compares the bus with the model and removes or adds a device to match. The caller holds
// plugMutex_, so current stays valid between the short locked sections. If the bus shows
// generation 3 and the model is at 4, the old device leaves and a new one arrives in the same
// call.
void EmulatedBus::followModel() {
    const sim::CameraModel &model = sim::camera();
    const bool present = model.present();
    const std::uint32_t generation = model.generation();
    Device *current = nullptr;
    {
        std::lock_guard lock(mutex_);
        current = current_;
    }
    if (current != nullptr && (!present || current->generation != generation)) {
        removeCurrentDevice(false);
        current = nullptr;
    }
    bool unpluggedByTest = false;
    {
        // After unplug the model may still be present at the same generation; without this test
        // the next pass would bring the device straight back.
        std::lock_guard lock(mutex_);
        unpluggedByTest = unpluggedGeneration_ == generation;
    }
    if (current == nullptr && present && !unpluggedByTest) addDevice(generation, model.firmwareRunning());
}

// Enters the device in devices_, then announces it. The caller holds plugMutex_. Addresses are not
// reused: 127 is the last one given out, and the next arrival aborts.
void EmulatedBus::addDevice(std::uint32_t generation, bool firmwareRunning) {
    Device *device = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (nextAddress_ > 127) {
            std::fprintf(stderr, "emulated bus: out of device addresses\n");
            std::abort();
        }
        const std::uint8_t address = nextAddress_++;
        // The entry stays in devices_ after the device leaves, so a handle opened on the old node
        // still finds it and learns that it is gone.
        device = &devices_[nodeName(address)];
        device->node = nodeName(address);
        device->address = address;
        device->generation = generation;
        // Must name the same device as the "P:" line below, because the removal passes this path
        // to umockdev.
        char syspath[64];
        std::snprintf(syspath, sizeof syspath, "/sys/devices/usb%u", address);
        device->syspath = syspath;
    }
    // A device new on the bus streams from a fresh start; the stream of the
    // one before it ended when it left.
    sim::frameStream().reset();
    const std::string descriptors = hex(deviceDescriptors(firmwareRunning));
    // The node answers ioctls before the device is announced, so that an
    // open right after the "add" event works.
    umockdev_testbed_attach_ioctl(testbed_, device->node.c_str(), handler_, nullptr);
    char text[2048];
    std::snprintf(text, sizeof text,
                  "P: /devices/usb%u\nN: bus/usb/%03u/%03u\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n"
                  "E: DRIVER=usb\nE: BUSNUM=%03u\nE: DEVNUM=%03u\nE: DEVNAME=%s\n"
                  "A: busnum=%u\\n\nA: devnum=%u\\n\nA: bConfigurationValue=1\\n\nA: speed=480\\n\n"
                  "H: descriptors=%s\n",
                  device->address, BUS_NUMBER, device->address, BUS_NUMBER, device->address, device->node.c_str(),
                  BUS_NUMBER, device->address, descriptors.c_str());
    // mutex_ is not held here: the event can make libusb open the node at once, and its ioctls
    // need that lock.
    umockdev_testbed_add_from_string(testbed_, text, nullptr);
    std::lock_guard lock(mutex_);
    current_ = device;
}

// Ends the device in two stages: the URBs and flags under mutex_, then the stream and umockdev
// without it. The caller holds plugMutex_. byTest is true just for unplug, which has to keep the
// same generation from coming back.
void EmulatedBus::removeCurrentDevice(bool byTest) {
    std::string syspath;
    {
        std::lock_guard lock(mutex_);
        if (current_ == nullptr) return;
        Device &device = *current_;
        current_ = nullptr;
        if (byTest) unpluggedGeneration_ = device.generation;
        // From here on submit refuses new URBs with ENODEV, so the flying list stays empty once
        // the loop below has drained it.
        device.gone = true;
        // The kernel ends every URB of a vanished device with -ESHUTDOWN.
        while (!device.flying.empty())
            endUrbLocked(device, device.flying.front(), -ESHUTDOWN);
        syspath = device.syspath;
    }
    sim::frameStream().deviceGone();
    umockdev_testbed_uevent(testbed_, syspath.c_str(), "remove");
    // Gone from sysfs too, so that no later scan of the bus finds it; open
    // handles keep their connection to the node's ioctl handler.
    umockdev_testbed_remove_device(testbed_, syspath.c_str());
}

// Decides where bulk IN reads submitted from now on get their data: from the frame stream, or from
// segments given to streamBulkIn.
void EmulatedBus::useFrameStream(bool on) {
    std::lock_guard lock(mutex_);
    frameStreamOn_ = on;
}

// Segments queue up until reads arrive for them. Meant for use with the frame stream off, as the
// feed takes the first flying bulk IN URB without looking at its slot.
void EmulatedBus::streamBulkIn(std::vector<std::uint8_t> segment) {
    std::lock_guard lock(mutex_);
    stream_.push_back(std::move(segment));
    feedBulkInLocked();
}

// Counts reads submitted and not yet ended. Removed devices add nothing, since their flying lists
// were drained. A read the stream has finished still counts until the next poll collects it.
unsigned EmulatedBus::pendingBulkIn() const {
    std::lock_guard lock(mutex_);
    unsigned pending = 0;
    for (const auto &[node, device] : devices_)
        for (const auto &urb : device.flying)
            if (urb->endpoint == BULK_IN_PIPE) ++pending;
    return pending;
}

std::vector<WireRecord> EmulatedBus::wireLog() const {
    std::lock_guard lock(mutex_);
    return wire_;
}

void EmulatedBus::clearWireLog() {
    std::lock_guard lock(mutex_);
    wire_.clear();
}

// Moves a URB from flying to ended and frees its stream slot. The pointer is taken by value
// because callers may pass an element of flying itself, which the erase would otherwise destroy
// under the function.
void EmulatedBus::endUrbLocked(Device &device, std::shared_ptr<Urb> urb, int status) {
    device.flying.erase(std::remove(device.flying.begin(), device.flying.end(), urb), device.flying.end());
    auto *fields = reinterpret_cast<usbdevfs_urb *>(urb->data->data);
    fields->status = status;
    fields->actual_length = urb->actualLength;
    if (urb->streamSlot >= 0) streamSlotBusy_[static_cast<std::size_t>(urb->streamSlot)] = false;
    urb->streamSlot = -1;
    device.ended.push_back(urb);
}

// Queues the unfilled rest of the URB's buffer with the stream. Returns false, with no slot taken,
// if all slots are busy or the stream refuses the read; the caller then ends the URB.
bool EmulatedBus::startStreamReadLocked(Urb &urb) {
    const auto free = std::find(streamSlotBusy_.begin(), streamSlotBusy_.end(), false);
    if (free == streamSlotBusy_.end()) return false;
    const auto slot = static_cast<unsigned>(free - streamSlotBusy_.begin());
    if (!sim::frameStream().startRead(slot, urb.buffer->data + urb.actualLength,
                                      static_cast<std::uint32_t>(urb.bufferLength - urb.actualLength)))
        return false;
    *free = true;
    urb.streamSlot = static_cast<int>(slot);
    // The stream counts bytes from the start of this read. A URB of 1024 bytes that already holds
    // 300 asks for 724 more; if 200 arrive, its length becomes 300 + 200 = 500.
    urb.streamBase = urb.actualLength;
    return true;
}

void EmulatedBus::pollFrameStreamLocked() {
    for (auto &[node, device] : devices_) {
        // Finished URBs are gathered first because endUrbLocked erases from the flying list that
        // the loop walks.
        std::vector<std::shared_ptr<Urb>> ended;
        for (const auto &urb : device.flying) {
            if (urb->streamSlot < 0) continue;
            const ReadResult r = sim::frameStream().result(static_cast<unsigned>(urb->streamSlot));
            if (r.status == ReadStatus::Pending) continue;
            urb->actualLength = urb->streamBase + static_cast<int>(r.bytes);
            ended.push_back(urb);
        }
        for (const auto &urb : ended) {
            const ReadStatus status = sim::frameStream().result(static_cast<unsigned>(urb->streamSlot)).status;
            // A stream that lost its device ends its reads as the kernel does;
            // a halted endpoint answers with a stall.
            const int urbStatus = status == ReadStatus::NoDevice ? -ESHUTDOWN
                                  : status == ReadStatus::Failed ? -EPIPE
                                                                 : 0;
            endUrbLocked(device, urb, urbStatus);
        }
    }
}

// Takes one URB back from the stream and leaves it in flying for the caller to end, with the bytes
// it received counted.
void EmulatedBus::withdrawFromStreamLocked(Device &device, const std::shared_ptr<Urb> &urb) {
    // The stream can only end all its reads at once: end them, then queue
    // again, in order, the ones still wanted, each with what it already has.
    sim::frameStream().abortReads();
    std::vector<std::shared_ptr<Urb>> lost;
    for (const auto &other : device.flying) {
        if (other->streamSlot < 0) continue;
        // The result is read before the slot is freed, and later URBs keep theirs marked busy
        // until their turn, so no restart overwrites an unread result. With A, B and C in slots 0,
        // 1 and 2, discarding B puts A back in 0 and moves C to 1.
        const ReadResult r = sim::frameStream().result(static_cast<unsigned>(other->streamSlot));
        other->actualLength = other->streamBase + static_cast<int>(r.bytes);
        streamSlotBusy_[static_cast<std::size_t>(other->streamSlot)] = false;
        other->streamSlot = -1;
        if (other != urb && !startStreamReadLocked(*other)) lost.push_back(other);
    }
    for (const auto &other : lost)
        endUrbLocked(device, other, -ESHUTDOWN);
}

// Hands queued segments to the oldest bulk IN URBs. Each pass ends one URB, either full or at the
// end of a segment. A 700-byte segment fills a 512-byte URB, and the next one ends short with 188.
// An empty segment ends a URB with no data.
void EmulatedBus::feedBulkInLocked() {
    if (current_ == nullptr) return;
    Device &device = *current_;
    while (!stream_.empty()) {
        const auto next = std::find_if(device.flying.begin(), device.flying.end(),
                                       [](const auto &urb) { return urb->endpoint == BULK_IN_PIPE; });
        if (next == device.flying.end()) return;
        const std::shared_ptr<Urb> urb = *next;
        const std::vector<std::uint8_t> &segment = stream_.front();
        const std::size_t count = std::min<std::size_t>(
            segment.size() - streamOffset_, static_cast<std::size_t>(urb->bufferLength - urb->actualLength));
        std::memcpy(urb->buffer->data + urb->actualLength, segment.data() + streamOffset_, count);
        urb->actualLength += static_cast<int>(count);
        streamOffset_ += count;
        // Kept in a variable because pop_front destroys the segment that the reference points to.
        const bool segmentDone = streamOffset_ == segment.size();
        if (segmentDone) {
            stream_.pop_front();
            streamOffset_ = 0;
        }
        if (segmentDone || urb->actualLength == urb->bufferLength) endUrbLocked(device, urb, 0);
    }
}

// Finds removed devices as well, so their old handles get ENODEV and can still reap.
EmulatedBus::Device *EmulatedBus::deviceFor(UMockdevIoctlClient *client) {
    const char *node = umockdev_ioctl_client_get_devnode(client);
    if (node == nullptr) return nullptr;
    // The client may name the node inside the testbed's root.
    for (auto &[name, device] : devices_) {
        const std::string path(node);
        // The suffix match is unambiguous: the names have equal length, so none is the tail of
        // another.
        if (path == name ||
            (path.size() > name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0))
            return &device;
    }
    return nullptr;
}

// Holds mutex_ for the whole request, so no poll or removal falls in the middle. Each path that
// returns true has completed the client once; those that return false have not touched it.
bool EmulatedBus::handleIoctl(UMockdevIoctlClient *client) {
    std::lock_guard lock(mutex_);
    Device *device = deviceFor(client);
    if (device == nullptr) return false;
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);

    switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
        // The reap-after-disconnect flag is matched by the reap below, which hands out the ended
        // URBs of a removed device before it reports ENODEV.
        UMockdevIoctlData *caps = umockdev_ioctl_data_resolve(arg, 0, sizeof(guint32), nullptr);
        *reinterpret_cast<guint32 *>(caps->data) = USBDEVFS_CAP_BULK_SCATTER_GATHER | USBDEVFS_CAP_BULK_CONTINUATION |
                                                   USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                                   USBDEVFS_CAP_REAP_AFTER_DISCONNECT | USBDEVFS_CAP_ZERO_PACKET;
        umockdev_ioctl_client_complete(client, 0, 0);
        umockdev_ioctl_data_unref(caps);
        return true;
    }
    // These are acknowledged without recording anything; submit does not look for a claimed
    // interface.
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE:
    case USBDEVFS_DISCONNECT_CLAIM:
    case USBDEVFS_IOCTL:
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP:
    case USBDEVFS_SETINTERFACE:
        if (device->gone)
            umockdev_ioctl_client_complete(client, -1, ENODEV);
        else
            umockdev_ioctl_client_complete(client, 0, 0);
        return true;
    case USBDEVFS_GETDRIVER:
        umockdev_ioctl_client_complete(client, -1, ENODATA); // no kernel driver bound
        return true;
    case USBDEVFS_SUBMITURB:
        return submit(*device, client, arg);
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY: {
        // Picks up reads that finished since the watcher's last pass, so that the client need not
        // wait for the next one.
        pollFrameStreamLocked();
        // The queue is checked before gone: URBs ended by an unplug must reach the client first.
        // Neither reap request blocks here; an empty queue answers at once.
        if (device->ended.empty()) {
            umockdev_ioctl_client_complete(client, -1, device->gone ? ENODEV : EAGAIN);
            return true;
        }
        const std::shared_ptr<Urb> urb = device->ended.front();
        device->ended.pop_front();
        // Data that came in after the submit has to be marked for the way
        // back to the client, or the reap would carry only the header.
        if ((urb->endpoint & 0x80) != 0 && urb->actualLength > 0 && urb->type == USBDEVFS_URB_TYPE_BULK) {
            // Control IN is left out: submit had its data in the buffer before completing that
            // ioctl.
            std::vector<std::uint8_t> received(urb->buffer->data, urb->buffer->data + urb->actualLength);
            umockdev_ioctl_data_update(urb->buffer, 0, received.data(), static_cast<gint>(received.size()));
        }
        // The client recognises its transfer by the address of its own URB, which is written to
        // where the argument points.
        UMockdevIoctlData *slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(gpointer), nullptr);
        umockdev_ioctl_data_set_ptr(slot, 0, urb->data);
        umockdev_ioctl_client_complete(client, 0, 0);
        umockdev_ioctl_data_unref(slot);
        umockdev_ioctl_data_unref(urb->buffer);
        umockdev_ioctl_data_unref(urb->data);
        return true;
    }
    case USBDEVFS_DISCARDURB: {
        const gulong address = reinterpret_cast<gulong>(*reinterpret_cast<void **>(arg->data));
        const auto it = std::find_if(device->flying.begin(), device->flying.end(),
                                     [address](const auto &urb) { return urb->data->client_addr == address; });
        // Already ended, or not submitted on this device. An ended URB stays queued and is reaped
        // with the result it has.
        if (it == device->flying.end()) {
            umockdev_ioctl_client_complete(client, -1, EINVAL);
            return true;
        }
        // A copy, because withdrawing from the stream can erase other URBs from flying and
        // invalidate the iterator.
        const std::shared_ptr<Urb> urb = *it;
        if (urb->endpoint == BULK_IN_PIPE) {
            WireRecord record;
            record.kind = WireRecord::BulkInDiscarded;
            record.endpoint = urb->endpoint;
            record.generation = device->generation;
            wire_.push_back(record);
        }
        // Must come before the URB is ended: it adds the bytes received so far, which the client
        // then sees along with -ENOENT.
        if (urb->streamSlot >= 0) withdrawFromStreamLocked(*device, urb);
        endUrbLocked(*device, urb, -ENOENT);
        umockdev_ioctl_client_complete(client, 0, 0);
        return true;
    }
    default:
        return false;
    }
}

// Logs the URB and carries it out. Control and bulk OUT end within the call, while bulk IN may
// stay in flight. A failed transfer shows in the URB's status at the reap, not in this ioctl,
// which fails just for a removed device.
bool EmulatedBus::submit(Device &device, UMockdevIoctlClient *client, UMockdevIoctlData *arg) {
    if (device.gone) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return true;
    }
    auto urb = std::make_shared<Urb>();
    // Both stay referenced until the reap, which writes them back to the client.
    urb->data = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
    auto *fields = reinterpret_cast<usbdevfs_urb *>(urb->data->data);
    urb->type = fields->type;
    urb->endpoint = fields->endpoint;
    urb->bufferLength = std::max(fields->buffer_length, 0);
    urb->buffer = umockdev_ioctl_data_resolve(urb->data, offsetof(usbdevfs_urb, buffer),
                                              static_cast<gsize>(urb->bufferLength), nullptr);
    // Has to be in flying before anything below runs, because the feed searches that list and
    // endUrbLocked moves the URB out of it.
    device.flying.push_back(urb);

    WireRecord record;
    record.endpoint = urb->endpoint;
    record.generation = device.generation;
    std::uint8_t *bytes = urb->buffer->data;
    // A control URB too short for its setup packet falls through to the last branch and stalls
    // without a log entry.
    if (urb->type == USBDEVFS_URB_TYPE_CONTROL && urb->bufferLength >= CONTROL_SETUP_BYTES) {
        SetupPacket setup;
        setup.requestType = bytes[0];
        setup.request = bytes[1];
        setup.value = static_cast<std::uint16_t>(wire::loadLittleEndian16(bytes + 2));
        setup.index = static_cast<std::uint16_t>(wire::loadLittleEndian16(bytes + 4));
        setup.length = static_cast<std::uint16_t>(wire::loadLittleEndian16(bytes + 6));
        const bool in = (setup.requestType & 0x80) != 0;
        std::uint8_t *stage = bytes + CONTROL_SETUP_BYTES;
        // The buffer holds the setup packet and then the data stage: 72 bytes leave 64 for data.
        // The reported length is capped to this and excludes the setup bytes.
        const auto stageBytes = static_cast<std::size_t>(urb->bufferLength - CONTROL_SETUP_BYTES);
        record.requestType = setup.requestType;
        record.request = setup.request;
        record.value = setup.value;
        record.index = setup.index;
        record.length = setup.length;
        // Data is logged for OUT requests; an IN buffer has not been filled yet at this point.
        if (!in) record.data.assign(stage, stage + stageBytes);
        // Logged before the model runs, so a request that the model refuses appears as well.
        wire_.push_back(record);
        std::uint32_t transferred = 0;
        const bool ok = sim::camera().control(setup, stageBytes > 0 ? stage : nullptr, transferred);
        urb->actualLength = ok ? static_cast<int>(std::min<std::size_t>(transferred, stageBytes)) : 0;
        endUrbLocked(device, urb, ok ? 0 : -EPIPE);
    } else if (urb->type == USBDEVFS_URB_TYPE_BULK && urb->endpoint == BULK_OUT_PIPE) {
        record.kind = WireRecord::BulkOut;
        record.data.assign(bytes, bytes + urb->bufferLength);
        wire_.push_back(record);
        for (std::uint8_t b : record.data)
            sim::frameStream().commandByte(b);
        urb->actualLength = urb->bufferLength;
        endUrbLocked(device, urb, 0);
    } else if (urb->type == USBDEVFS_URB_TYPE_BULK && urb->endpoint == BULK_IN_PIPE) {
        // With the stream off, the URB waits in flying until a segment arrives. With it on, a read
        // that gets no slot or is refused ends at once.
        record.kind = WireRecord::BulkInSubmitted;
        record.bulkLength = static_cast<std::uint32_t>(urb->bufferLength);
        wire_.push_back(record);
        if (!frameStreamOn_)
            feedBulkInLocked();
        else if (!startStreamReadLocked(*urb))
            endUrbLocked(device, urb, -ESHUTDOWN);
    } else {
        endUrbLocked(device, urb, -EPIPE); // no such endpoint: the device stalls it
    }
    umockdev_ioctl_client_complete(client, 0, 0);
    return true;
}

} // namespace korvelux::usbfs
