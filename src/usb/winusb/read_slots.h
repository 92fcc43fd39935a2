// read_slots.h: the overlapped bulk reads of an exposure, one auto-reset event per slot.
#pragma once

#include "usb/usb_host.h"
#include "usb/winusb/winusb_api.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>

namespace korvelux::winusb {

class ReadSlots {
  public:
    static constexpr unsigned CAPACITY = 99;

    // Creates the events of the first count slots (auto-reset, not signalled).
    // Created once and kept for the life of the library.
    bool create(unsigned count);

    // True while the slot's read has been started and has not ended.
    bool busy(unsigned slot);

    // Starts one overlapped read of length bytes into target. A read of the
    // slot still in flight is cancelled first (UsbHost refuses that case
    // earlier: the record of a read in flight must never be reused). The slot's event is reset; on
    // false it stays unsignalled and the read never ends.
    // device is the file handle the interface was opened on.
    bool start(const WinUsbApi &api, WINUSB_INTERFACE_HANDLE usbInterface, HANDLE device, UCHAR pipe, unsigned slot,
               std::uint8_t *target, std::uint32_t length);

    // Up to timeoutMs for the slot's read to end: Done once it has ended,
    // TimedOut while it goes on; Other at once for no such slot or a read that
    // never started.
    UsbOutcome wait(unsigned slot, std::uint32_t timeoutMs);

    // How the slot's last read ended and the bytes it received.
    ReadResult result(unsigned slot);

    // Which reads endReads ends: those on the interface (on one pipe, or on
    // all), or those on the device.
    struct Selection {
        WINUSB_INTERFACE_HANDLE usbInterface = nullptr;
        std::optional<UCHAR> pipe;
        HANDLE device = nullptr;
        bool abortSent = false; // the caller has aborted the pipe already
    };
    // Cancels the selected reads in flight (WinUsb_AbortPipe on their pipes)
    // and waits, up to limitMs in all, until each has ended; false when one
    // had not. Their events stay fired as far as wait is concerned: an ended
    // read counts as ended.
    bool endReads(const WinUsbApi &api, const Selection &which, std::uint32_t limitMs);

  private:
    struct Slot {
        OVERLAPPED overlapped{};
        HANDLE event = nullptr;
        HANDLE device = INVALID_HANDLE_VALUE;
        WINUSB_INTERFACE_HANDLE usbInterface = nullptr;
        UCHAR pipe = 0;
        bool inFlight = false; // a read was started and its result belongs to it
        DWORD startError = 0;  // why the last start failed
    };

    Slot *slotAt(unsigned slot);

    std::mutex createMutex_;
    unsigned created_ = 0;
    std::array<Slot, CAPACITY> slots_{};
};

} // namespace korvelux::winusb
