// read_slots.cpp: submitting, completing, waiting for and cancelling the bulk reads of a frame.
#include "usb/libusb/read_slots.h"

#include "platform/platform.h"
#include "usb/libusb/libusb_errors.h"
#include "usb/libusb/usb_context.h"

#include <algorithm>
#include <utility>

namespace korvelux::libusb {

namespace {
// Longest single spell of event handling, so that a wait notices its
// deadline and a device that left the bus in good time.
constexpr unsigned EVENT_SLICE_MS = 100;
} // namespace

bool ReadSlots::create(unsigned count) {
    std::lock_guard lock(mutex_);
    while (slots_.size() < count) {
        auto slot = std::make_unique<Slot>();
        slot->owner = this;
        slot->transfer.reset(libusb_alloc_transfer(0));
        if (!slot->transfer) return false;
        slots_.push_back(std::move(slot));
    }
    return true;
}

UsbOutcome ReadSlots::start(const std::shared_ptr<DeviceLink> &link, std::uint8_t endpoint, unsigned slotIndex,
                            std::uint8_t *target, std::uint32_t length) {
    libusb_transfer *transfer = nullptr;
    std::shared_ptr<DeviceLink> previous; // released after unlocking: it may close a handle
    {
        std::lock_guard lock(mutex_);
        if (!link || link->gone() || link->closing()) return UsbOutcome::NoDevice;
        if (slotIndex >= slots_.size()) return UsbOutcome::Other;
        Slot &slot = *slots_[slotIndex];
        if (slot.inFlight) return UsbOutcome::Other;
        previous = std::exchange(slot.link, link);
        slot.endpoint = endpoint;
        slot.inFlight = true;
        slot.signalled = false;
        slot.completed = 0;
        slot.result = {ReadStatus::Pending, 0};
        transfer = slot.transfer.get();
        libusb_fill_bulk_transfer(transfer, link->handle(), endpoint, target, static_cast<int>(length),
                                  &ReadSlots::onTransferDone, &slot, link->bulkTimeout());
    }
    const int rc = libusb_submit_transfer(transfer);
    if (rc == LIBUSB_SUCCESS) return UsbOutcome::Done;
    if (meansDeviceGone(rc)) link->markGone();
    std::lock_guard lock(mutex_);
    Slot &slot = *slots_[slotIndex];
    slot.inFlight = false;
    slot.result = {ReadStatus::NoDevice, 0};
    return outcomeOf(rc);
}

void LIBUSB_CALL ReadSlots::onTransferDone(libusb_transfer *transfer) {
    auto *slot = static_cast<Slot *>(transfer->user_data);
    std::lock_guard lock(slot->owner->mutex_);
    ReadStatus status = readStatusOf(transfer->status);
    if (meansDeviceGone(transfer->status)) slot->link->markGone();
    if (status == ReadStatus::Cancelled && slot->link->gone()) status = ReadStatus::NoDevice;
    slot->result = {status, static_cast<std::uint32_t>(std::max(transfer->actual_length, 0))};
    slot->inFlight = false;
    slot->signalled = true;
    slot->completed = 1;
}

UsbOutcome ReadSlots::wait(unsigned slotIndex, std::uint32_t timeoutMs) {
    const std::uint64_t deadline = platform().monotonicMs() + timeoutMs;
    int *completed = nullptr;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (slotIndex >= slots_.size()) return UsbOutcome::Other;
            Slot &slot = *slots_[slotIndex];
            if (slot.signalled) {
                slot.signalled = false;
                return UsbOutcome::Done;
            }
            // Nothing in flight can fire this event: waiting longer would only
            // hang the caller.
            if (!slot.inFlight) return UsbOutcome::Other;
            completed = &slot.completed;
        }
        const std::uint64_t now = platform().monotonicMs();
        if (now >= deadline) return UsbOutcome::TimedOut;
        handleEvents(static_cast<unsigned>(std::min<std::uint64_t>(deadline - now, EVENT_SLICE_MS)), completed);
    }
}

ReadResult ReadSlots::result(unsigned slotIndex) {
    std::lock_guard lock(mutex_);
    if (slotIndex >= slots_.size()) return {ReadStatus::NoDevice, 0};
    return slots_[slotIndex]->result;
}

std::vector<libusb_transfer *> ReadSlots::inFlightLocked(const DeviceLink &link,
                                                         std::optional<std::uint8_t> endpoint) const {
    std::vector<libusb_transfer *> transfers;
    for (const auto &slot : slots_)
        if (slot->inFlight && slot->link.get() == &link && (!endpoint || slot->endpoint == *endpoint))
            transfers.push_back(slot->transfer.get());
    return transfers;
}

bool ReadSlots::cancelAndDrain(const DeviceLink &link, std::optional<std::uint8_t> endpoint) {
    // A cancelled transfer comes back within milliseconds from any live or dead device; the limit bounds the wait
    // should a platform never return one.
    const std::uint64_t limit = platform().monotonicMs() + ABORT_DRAIN_LIMIT_MS;
    bool drained = false;
    for (;;) {
        std::vector<libusb_transfer *> transfers;
        {
            std::lock_guard lock(mutex_);
            transfers = inFlightLocked(link, endpoint);
        }
        drained = transfers.empty();
        if (drained || platform().monotonicMs() >= limit) break;
        // Cancelling again is harmless, and catches a read that was being
        // submitted while the first cancellation went out.
        for (libusb_transfer *transfer : transfers)
            libusb_cancel_transfer(transfer);
        handleEvents(EVENT_SLICE_MS, nullptr);
    }
    // The ended reads no longer need the handle.
    std::vector<std::shared_ptr<DeviceLink>> released;
    std::lock_guard lock(mutex_);
    for (auto &slot : slots_)
        if (!slot->inFlight && slot->link.get() == &link) released.push_back(std::move(slot->link));
    return drained;
}

} // namespace korvelux::libusb
