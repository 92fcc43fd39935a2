// read_slots.h: the exposure's read slots as asynchronous libusb bulk transfers.
#pragma once

#include "usb/libusb/device_link.h"
#include "usb/usb_host.h"

#include <libusb.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace korvelux::libusb {

class ReadSlots {
  public:
    // One libusb transfer per slot, allocated once and kept.
    bool create(unsigned count);
    // Submits the slot's transfer; false (and no event ever) when it cannot
    // start: unknown slot, read still in flight, link closing, submit refused.
    UsbOutcome start(const std::shared_ptr<DeviceLink> &link, std::uint8_t endpoint, unsigned slot,
                     std::uint8_t *target, std::uint32_t length);
    // Handles libusb events until the slot's read has ended (Done) or
    // timeoutMs passed (TimedOut); Other at once for no such slot or no read
    // in flight. The event resets when a wait sees it, as an auto-reset event.
    UsbOutcome wait(unsigned slot, std::uint32_t timeoutMs);
    ReadResult result(unsigned slot);
    // Cancels the link's reads in flight (on one endpoint, or on all) and
    // handles events until every one of them has completed; false when one
    // had not within the drain limit.
    bool cancelAndDrain(const DeviceLink &link, std::optional<std::uint8_t> endpoint);

  private:
    struct TransferFree {
        void operator()(libusb_transfer *transfer) const { libusb_free_transfer(transfer); }
    };
    struct Slot {
        ReadSlots *owner = nullptr;
        std::unique_ptr<libusb_transfer, TransferFree> transfer;
        std::shared_ptr<DeviceLink> link; // keeps the handle open while in flight
        std::uint8_t endpoint = 0;
        bool inFlight = false;
        bool signalled = false;
        int completed = 0; // libusb's completion flag for the waiter
        ReadResult result;
    };
    static void LIBUSB_CALL onTransferDone(libusb_transfer *transfer);
    // The transfers in flight for link (and endpoint), under the lock.
    std::vector<libusb_transfer *> inFlightLocked(const DeviceLink &link, std::optional<std::uint8_t> endpoint) const;

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Slot>> slots_; // stable addresses: transfers point at them
};

} // namespace korvelux::libusb
