// read_slots_test.cpp: overlapped reads, their events and byte counts, on a pipe standing in for the bulk pipe.
#include "backend_tests.h"
#include "check.h"
#include "usb/winusb/read_slots.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

namespace backendtest {

namespace {

using korvelux::ReadResult;
using korvelux::ReadStatus;
using korvelux::UsbOutcome;
using korvelux::winusb::ReadSlots;
using korvelux::winusb::WinUsbApi;

// WinUsb_ReadPipe stand-in: the "interface" is the read end of a pipe.
WINBOOL WINAPI pipeRead(WINUSB_INTERFACE_HANDLE usbInterface, UCHAR, PUCHAR buffer, ULONG length, PULONG,
                        LPOVERLAPPED overlapped) {
    return ReadFile(static_cast<HANDLE>(usbInterface), buffer, length, nullptr, overlapped);
}

WinUsbApi pipeApi() {
    WinUsbApi api;
    api.readPipe = pipeRead;
    api.winUsbReady = true;
    return api;
}

// A pipe whose read end is overlapped, like a device opened for overlapped I/O.
struct Pipe {
    HANDLE readEnd = INVALID_HANDLE_VALUE;
    HANDLE writeEnd = INVALID_HANDLE_VALUE;
    Pipe() {
        const std::string name = "\\\\.\\pipe\\korvelux-read-slots-" + std::to_string(GetCurrentProcessId());
        readEnd = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                                   PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
        writeEnd = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    ~Pipe() {
        if (writeEnd != INVALID_HANDLE_VALUE) CloseHandle(writeEnd);
        if (readEnd != INVALID_HANDLE_VALUE) CloseHandle(readEnd);
    }
    bool ready() const { return readEnd != INVALID_HANDLE_VALUE && writeEnd != INVALID_HANDLE_VALUE; }
    void write(const char *bytes, DWORD count) const {
        DWORD written = 0;
        WriteFile(writeEnd, bytes, count, &written, nullptr);
    }
};

bool is(ReadResult result, ReadStatus status, std::uint32_t bytes) {
    if (result.status == status && result.bytes == bytes) return true;
    std::printf("       read ended %d with %u bytes, expected %d with %u\n", static_cast<int>(result.status),
                result.bytes, static_cast<int>(status), bytes);
    return false;
}

// Long enough never to matter on a working build, short enough not to hang a broken one.
constexpr std::uint32_t GUARD_MS = 30000;

} // namespace

void readSlots() {
    ReadSlots slots;
    CHECK(!slots.create(ReadSlots::CAPACITY + 1));
    CHECK(slots.create(4));
    CHECK(slots.create(ReadSlots::CAPACITY)); // grows once, keeps the first events

    const WinUsbApi api = pipeApi();
    Pipe pipe;
    if (!CHECK(pipe.ready())) return;
    const auto usbInterface = static_cast<WINUSB_INTERFACE_HANDLE>(pipe.readEnd);
    std::array<std::uint8_t, 8> first{}, second{}, third{};

    // Two reads queued; neither has data.
    CHECK(slots.start(api, usbInterface, pipe.readEnd, 0x82, 0, first.data(), 8));
    CHECK(slots.start(api, usbInterface, pipe.readEnd, 0x82, 1, second.data(), 8));
    CHECK(slots.wait(0, 0) == UsbOutcome::TimedOut);
    CHECK(is(slots.result(0), ReadStatus::Pending, 0));

    // A short write ends the first read short; the second stays pending.
    pipe.write("abcde", 5);
    CHECK(slots.wait(0, GUARD_MS) == UsbOutcome::Done);
    CHECK(is(slots.result(0), ReadStatus::Completed, 5));
    CHECK(first[0] == 'a' && first[4] == 'e');
    // The event is auto-reset, but the ended read still counts as ended.
    CHECK(slots.wait(0, 0) == UsbOutcome::Done);
    CHECK(is(slots.result(1), ReadStatus::Pending, 0));

    pipe.write("12345678", 8);
    CHECK(slots.wait(1, GUARD_MS) == UsbOutcome::Done);
    CHECK(is(slots.result(1), ReadStatus::Completed, 8));
    CHECK(second[0] == '1' && second[7] == '8');

    // Reusing a slot starts afresh: pending again until data comes.
    CHECK(slots.start(api, usbInterface, pipe.readEnd, 0x82, 0, first.data(), 8));
    CHECK(slots.wait(0, 0) == UsbOutcome::TimedOut);
    CHECK(is(slots.result(0), ReadStatus::Pending, 0));

    // Reissuing a slot whose read is still in flight ends that read first: the
    // data goes to the new read's target, none to the old one.
    std::array<std::uint8_t, 8> reissued{};
    first.fill(0);
    CHECK(slots.start(api, usbInterface, pipe.readEnd, 0x82, 0, reissued.data(), 8));
    pipe.write("xyz", 3);
    CHECK(slots.wait(0, GUARD_MS) == UsbOutcome::Done);
    CHECK(is(slots.result(0), ReadStatus::Completed, 3));
    CHECK(reissued[0] == 'x' && reissued[2] == 'z');
    CHECK(first[0] == 0);

    CHECK(slots.start(api, usbInterface, pipe.readEnd, 0x82, 0, first.data(), 8));

    // Cancelling the reads in flight ends them as cancelled.
    CHECK(slots.start(api, usbInterface, pipe.readEnd, 0x82, 2, third.data(), 8));
    CancelIoEx(pipe.readEnd, nullptr);
    CHECK(slots.wait(0, GUARD_MS) == UsbOutcome::Done);
    CHECK(slots.wait(2, GUARD_MS) == UsbOutcome::Done);
    CHECK(is(slots.result(0), ReadStatus::Cancelled, 0));
    CHECK(is(slots.result(2), ReadStatus::Cancelled, 0));

    // A read that cannot start: no wait for it, and its outcome says why.
    CHECK(!slots.start(api, static_cast<WINUSB_INTERFACE_HANDLE>(INVALID_HANDLE_VALUE), INVALID_HANDLE_VALUE, 0x82, 3,
                       third.data(), 8));
    CHECK(slots.wait(3, GUARD_MS) == UsbOutcome::Other);
    CHECK(is(slots.result(3), ReadStatus::NoDevice, 0));

    // Slots beyond those created do not exist.
    ReadSlots few;
    CHECK(few.create(2));
    CHECK(!few.start(api, usbInterface, pipe.readEnd, 0x82, 2, third.data(), 8));
    CHECK(few.wait(2, 0) == UsbOutcome::Other);
    CHECK(is(few.result(2), ReadStatus::NoDevice, 0));

    // Without WinUSB nothing starts.
    WinUsbApi missing;
    CHECK(!few.start(missing, usbInterface, pipe.readEnd, 0x82, 0, third.data(), 8));
}

} // namespace backendtest
