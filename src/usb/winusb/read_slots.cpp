// read_slots.cpp: the overlapped bulk reads of an exposure, one auto-reset event per slot.
#include "usb/winusb/read_slots.h"

#include "usb/winusb/winusb_errors.h"

namespace korvelux::winusb {

bool ReadSlots::create(unsigned count) {
    if (count > CAPACITY) return false;
    std::lock_guard lock(createMutex_);
    while (created_ < count) {
        HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        if (event == nullptr) return false;
        slots_[created_].event = event;
        ++created_;
    }
    return true;
}

ReadSlots::Slot *ReadSlots::slotAt(unsigned slot) {
    std::lock_guard lock(createMutex_);
    return slot < created_ ? &slots_[slot] : nullptr;
}

bool ReadSlots::start(const WinUsbApi &api, WINUSB_INTERFACE_HANDLE usbInterface, HANDLE device, UCHAR pipe,
                      unsigned slot, std::uint8_t *target, std::uint32_t length) {
    Slot *s = slotAt(slot);
    if (s == nullptr) return false;
    // The system still writes into the record of a read in flight: that read
    // is ended first, or reusing its record would corrupt both.
    if (s->inFlight && !HasOverlappedIoCompleted(&s->overlapped)) {
        CancelIoEx(s->device, &s->overlapped);
        DWORD ignored = 0;
        GetOverlappedResult(s->device, &s->overlapped, &ignored, TRUE);
    }
    ResetEvent(s->event);
    s->overlapped = OVERLAPPED{};
    s->overlapped.hEvent = s->event;
    s->device = device;
    s->inFlight = false;
    if (!api.winUsbReady) {
        s->startError = ERROR_INVALID_HANDLE;
        return false;
    }
    if (!api.readPipe(usbInterface, pipe, target, length, nullptr, &s->overlapped)) {
        const DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING) {
            s->startError = error;
            return false;
        }
    }
    s->inFlight = true;
    return true;
}

bool ReadSlots::wait(unsigned slot, std::uint32_t timeoutMs) {
    Slot *s = slotAt(slot);
    // A read that never started cannot end: waiting for it would only burn the time-out.
    if (s == nullptr || !s->inFlight) return false;
    // A read that has already ended counts even if its event was consumed by an
    // earlier wait; the event is auto-reset.
    if (HasOverlappedIoCompleted(&s->overlapped)) return true;
    const DWORD waited = WaitForSingleObject(s->event, timeoutMs);
    return waited == WAIT_OBJECT_0 || HasOverlappedIoCompleted(&s->overlapped);
}

ReadResult ReadSlots::result(unsigned slot) {
    Slot *s = slotAt(slot);
    if (s == nullptr) return {ReadStatus::NoDevice, 0};
    if (!s->inFlight) {
        const ReadStatus status = readStatusFromError(s->startError);
        // A read that did not start received nothing, however it failed.
        return {status == ReadStatus::Completed ? ReadStatus::NoDevice : status, 0};
    }
    // Without waiting: the record itself says whether and how the read ended,
    // so this stays safe after the device handle has been closed.
    DWORD bytes = 0;
    if (GetOverlappedResult(s->device, &s->overlapped, &bytes, FALSE)) return {ReadStatus::Completed, bytes};
    return {readStatusFromError(GetLastError()), bytes};
}

} // namespace korvelux::winusb
