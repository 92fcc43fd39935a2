// read_slots.cpp: the overlapped bulk reads of an exposure, one auto-reset event per slot.
#include "usb/winusb/read_slots.h"

#include "usb/winusb/winusb_errors.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace korvelux::winusb {

namespace {
constexpr ULONGLONG DRAIN_SLICE_MS = 10;
} // namespace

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
    s->usbInterface = usbInterface;
    s->pipe = pipe;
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

bool ReadSlots::busy(unsigned slot) {
    Slot *s = slotAt(slot);
    return s != nullptr && s->inFlight && !HasOverlappedIoCompleted(&s->overlapped);
}

UsbOutcome ReadSlots::wait(unsigned slot, std::uint32_t timeoutMs) {
    Slot *s = slotAt(slot);
    // A read that never started cannot end: waiting for it would only burn the time-out.
    if (s == nullptr || !s->inFlight) return UsbOutcome::Other;
    // A read that has already ended counts even if its event was consumed by an
    // earlier wait; the event is auto-reset.
    if (HasOverlappedIoCompleted(&s->overlapped)) return UsbOutcome::Done;
    const DWORD waited = WaitForSingleObject(s->event, timeoutMs);
    return waited == WAIT_OBJECT_0 || HasOverlappedIoCompleted(&s->overlapped) ? UsbOutcome::Done
                                                                               : UsbOutcome::TimedOut;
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

bool ReadSlots::endReads(const WinUsbApi &api, const Selection &which, std::uint32_t limitMs) {
    std::vector<Slot *> selected;
    for (unsigned i = 0; i < CAPACITY; ++i) {
        Slot *s = slotAt(i);
        if (s == nullptr || !s->inFlight || HasOverlappedIoCompleted(&s->overlapped)) continue;
        const bool onInterface = which.usbInterface != nullptr && s->usbInterface == which.usbInterface &&
                                 (!which.pipe || s->pipe == *which.pipe);
        const bool onDevice = which.device != nullptr && s->device == which.device;
        if (onInterface || onDevice) selected.push_back(s);
    }
    if (selected.empty()) return true;
    // One abort per pipe and interface ends all of its reads.
    std::vector<std::pair<WINUSB_INTERFACE_HANDLE, UCHAR>> aborted;
    for (const Slot *s : selected) {
        const std::pair key{s->usbInterface, s->pipe};
        if (std::find(aborted.begin(), aborted.end(), key) != aborted.end()) continue;
        aborted.push_back(key);
        if (api.winUsbReady && !which.abortSent) api.abortPipe(s->usbInterface, s->pipe);
    }
    // In short slices: another thread waiting for the same read (the
    // exposure worker) may take the auto-reset event first; the record itself
    // says when the read has ended.
    const ULONGLONG giveUpAt = GetTickCount64() + limitMs;
    for (Slot *s : selected) {
        while (!HasOverlappedIoCompleted(&s->overlapped)) {
            const ULONGLONG now = GetTickCount64();
            if (now >= giveUpAt) return false;
            WaitForSingleObject(s->event, static_cast<DWORD>(std::min<ULONGLONG>(giveUpAt - now, DRAIN_SLICE_MS)));
        }
    }
    return true;
}

} // namespace korvelux::winusb
