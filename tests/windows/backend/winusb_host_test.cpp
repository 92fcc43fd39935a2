// winusb_host_test.cpp: what the WinUSB UsbHost hands to WinUSB, on a scripted WinUSB.
#include "../../support/opened_device.h"
#include "backend_tests.h"
#include "check.h"
#include "usb/winusb/winusb_host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace backendtest {

namespace {

using korvelux::INVALID_OS_HANDLE;
using korvelux::OsHandle;
using korvelux::PipePolicy;
using korvelux::SetupPacket;
using korvelux::UsbOutcome;
using korvelux::test::openedDevice;
using korvelux::winusb::WinUsbApi;
using korvelux::winusb::WinUsbHost;

// Both handles are only stored and compared, never used as pointers. They differ so that a device
// handle passed where an interface belongs would show.
const auto FAKE_INTERFACE = reinterpret_cast<WINUSB_INTERFACE_HANDLE>(0x5150);
const auto FAKE_DEVICE = reinterpret_cast<HANDLE>(0x4140);

// What the scripted WinUSB answers, and the last call it saw.
struct Script {
    // The first three fields are set by a test before the call, and the fakes fill in the rest.
    // fakeFree and fakeAbort succeed whatever this says.
    BOOL succeed = TRUE;
    ULONG reported = 0; // bytes a transfer reports
    std::string answer; // bytes an IN transfer delivers
    // Counts calls to any of the fakes, so 1 proves that a single call arrived and 0 that none
    // did.
    int calls = 0;
    HANDLE device = nullptr;
    WINUSB_INTERFACE_HANDLE usbInterface = nullptr;
    WINUSB_SETUP_PACKET setup{};
    std::string data; // bytes handed over in the buffer
    bool hadBuffer = false;
    ULONG length = 0;
    bool overlapped = false;
    UCHAR pipe = 0;
    ULONG policy = 0;
    ULONG value = 0;
};
// WinUSB entry points are plain functions without a context argument, so the fakes share this one
// record. Each case assigns a fresh Script first, or values from an earlier call could satisfy its
// checks.
Script script;

WINBOOL WINAPI fakeInitialize(HANDLE device, PWINUSB_INTERFACE_HANDLE usbInterface) {
    ++script.calls;
    script.device = device;
    // Written on success only, as a refused device yields no handle.
    if (script.succeed) *usbInterface = FAKE_INTERFACE;
    return script.succeed;
}
WINBOOL WINAPI fakeFree(WINUSB_INTERFACE_HANDLE usbInterface) {
    ++script.calls;
    script.usbInterface = usbInterface;
    return TRUE;
}
WINBOOL WINAPI fakeControl(WINUSB_INTERFACE_HANDLE usbInterface, WINUSB_SETUP_PACKET setup, PUCHAR buffer, ULONG length,
                           PULONG transferred, LPOVERLAPPED overlapped) {
    ++script.calls;
    script.usbInterface = usbInterface;
    script.setup = setup;
    script.hadBuffer = buffer != nullptr;
    // Taken before the answer is copied into the same buffer, so data holds what the host handed
    // over, not what it got back. A null buffer is recorded as empty data.
    script.data.assign(reinterpret_cast<const char *>(buffer), buffer != nullptr ? length : 0);
    script.length = length;
    script.overlapped = overlapped != nullptr;
    // The shorter length wins: a 4-byte answer to a 2-byte buffer delivers 2 bytes. The reported
    // count is scripted separately, so it need not match the bytes delivered.
    if (buffer != nullptr)
        std::memcpy(buffer, script.answer.data(), std::min<std::size_t>(length, script.answer.size()));
    *transferred = script.reported;
    return script.succeed;
}
WINBOOL WINAPI fakePolicy(WINUSB_INTERFACE_HANDLE usbInterface, UCHAR pipe, ULONG policy, ULONG length, PVOID value) {
    ++script.calls;
    script.usbInterface = usbInterface;
    script.pipe = pipe;
    script.policy = policy;
    script.length = length;
    // Cleared first, because a one-byte policy fills only the lowest byte; the rest must be zero
    // for the value to compare as a number. The copy stops at the size of value, even for a larger
    // length.
    script.value = 0;
    std::memcpy(&script.value, value, std::min<ULONG>(length, sizeof script.value));
    return script.succeed;
}
WINBOOL WINAPI fakeWrite(WINUSB_INTERFACE_HANDLE usbInterface, UCHAR pipe, PUCHAR buffer, ULONG length, PULONG written,
                         LPOVERLAPPED overlapped) {
    ++script.calls;
    script.usbInterface = usbInterface;
    script.pipe = pipe;
    script.data.assign(reinterpret_cast<const char *>(buffer), length);
    script.overlapped = overlapped != nullptr;
    *written = script.succeed ? length : 0;
    return script.succeed;
}
WINBOOL WINAPI fakeAbort(WINUSB_INTERFACE_HANDLE usbInterface, UCHAR pipe) {
    ++script.calls;
    script.usbInterface = usbInterface;
    script.pipe = pipe;
    return TRUE;
}

// readPipe is not set, since no case here starts a bulk read.
WinUsbApi scriptedWinUsb() {
    WinUsbApi api;
    api.initialize = fakeInitialize;
    api.free = fakeFree;
    api.controlTransfer = fakeControl;
    api.setPipePolicy = fakePolicy;
    api.writePipe = fakeWrite;
    api.abortPipe = fakeAbort;
    api.winUsbReady = true;
    return api;
}

// The arguments follow the order of the fields in a USB setup packet.
SetupPacket packet(std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                   std::uint16_t length) {
    SetupPacket setup;
    setup.requestType = requestType;
    setup.request = request;
    setup.value = value;
    setup.index = index;
    setup.length = length;
    return setup;
}

void controlTransfers(WinUsbHost &host, OsHandle usbInterface) {
    // An IN request: every setup field in its place, the answer in the caller's buffer.
    script = Script{};
    script.answer = std::string("\xAD\x5A\x30\x01", 4);
    script.reported = 4;
    // The 99 must give way to 0xAD, which shows that the answer reached this buffer and not just a
    // copy inside the host.
    std::uint8_t word[4] = {99, 0, 0, 0};
    std::uint32_t transferred = 0;
    // Value and index differ, so swapped fields would fail, and 0x1234 has two different bytes, so
    // a lost or exchanged byte would fail too.
    CHECK(host.controlTransfer(usbInterface, packet(0xC0, 0x55, 0x1234, 99, 4), word, transferred) == UsbOutcome::Done);
    CHECK(script.usbInterface == FAKE_INTERFACE);
    CHECK_EQ(script.setup.RequestType, 0xC0);
    CHECK_EQ(script.setup.Request, 0x55);
    CHECK_EQ(script.setup.Value, 0x1234);
    CHECK_EQ(script.setup.Index, 99);
    CHECK_EQ(script.setup.Length, 4);
    CHECK_EQ(script.length, 4);
    CHECK(!script.overlapped); // synchronous
    CHECK_EQ(transferred, 4);
    CHECK(word[0] == 0xAD && word[3] == 0x01);

    // An OUT request declaring one data byte but giving no buffer sends a zero byte.
    script = Script{};
    CHECK(host.controlTransfer(usbInterface, packet(0x40, 0x15, 0, 7, 1), nullptr, transferred) == UsbOutcome::Done);
    CHECK(script.hadBuffer);
    // Compares length and content together: exactly one byte, and that byte zero.
    CHECK(script.data == std::string(1, '\0'));
    CHECK_EQ(script.setup.Index, 7);

    // A failed transfer is reported, with the bytes it did move.
    script = Script{};
    script.succeed = FALSE;
    // The count equals the full request of 2 bytes, yet the call must not be Done: success is
    // judged by WinUSB's return value, not by the count.
    script.reported = 2;
    std::uint8_t reply[2] = {};
    CHECK(host.controlTransfer(usbInterface, packet(0xC0, 0x18, 0, 0, 2), reply, transferred) != UsbOutcome::Done);
    CHECK_EQ(transferred, 2);
}

void pipeOperations(WinUsbHost &host, OsHandle usbInterface) {
    struct Case {
        PipePolicy policy;
        std::uint32_t valueLength;
        std::uint32_t value;
        // The policy number WinUSB itself uses, which the host must derive from the PipePolicy
        // value.
        ULONG type;
    };
    const Case cases[] = {
        {PipePolicy::AutoFlush, 1, 1, 6},
        {PipePolicy::RawIo, 1, 1, 7},
        {PipePolicy::TransferTimeout, 4, 2039, 3},
    };
    for (const Case &c : cases) {
        script = Script{};
        // The pointer is to a four-byte value even where the length is 1; on little-endian Windows
        // the first byte is the low one, so 1 still arrives as 1. The time-out needs all four
        // bytes counted: 2039 is 0x07F7, and cut to one byte it would arrive as 247.
        CHECK(host.setPipePolicy(usbInterface, 0x82, c.policy, c.valueLength, &c.value) == UsbOutcome::Done);
        CHECK_EQ(script.pipe, 0x82);
        CHECK_EQ(script.policy, c.type);
        CHECK_EQ(script.length, c.valueLength);
        CHECK_EQ(script.value, c.value);
    }

    // The abort command: one byte "0" on the OUT pipe, synchronously.
    script = Script{};
    const std::uint8_t abortByte = 0x30;
    std::uint32_t written = 0;
    CHECK(host.bulkWrite(usbInterface, 0x01, &abortByte, 1, written) == UsbOutcome::Done);
    CHECK_EQ(script.pipe, 0x01);
    CHECK(script.data == "0");
    CHECK(!script.overlapped);
    CHECK_EQ(written, 1);

    script = Script{};
    CHECK(host.abortPipe(usbInterface, 0x82) == UsbOutcome::Done);
    // One call means that the abort touched the given pipe and no other.
    CHECK_EQ(script.calls, 1);
    CHECK_EQ(script.pipe, 0x82);
    CHECK(script.usbInterface == FAKE_INTERFACE);
}

} // namespace

void winUsbHost() {
    const WinUsbApi api = scriptedWinUsb();
    WinUsbHost host(api);

    // The interface comes from the device handle.
    script = Script{};
    OsHandle usbInterface = INVALID_OS_HANDLE;
    // The handle obtained here serves the cases below, including those on the host without WinUSB.
    CHECK(host.initializeInterface(reinterpret_cast<OsHandle>(FAKE_DEVICE), usbInterface) == UsbOutcome::Done);
    CHECK(script.device == FAKE_DEVICE);
    CHECK(usbInterface == reinterpret_cast<OsHandle>(FAKE_INTERFACE));

    controlTransfers(host, usbInterface);
    pipeOperations(host, usbInterface);

    script = Script{};
    CHECK(host.freeInterface(usbInterface) == UsbOutcome::Done);
    CHECK_EQ(script.calls, 1);
    CHECK(script.usbInterface == FAKE_INTERFACE);

    // A device WinUSB refuses gives no interface.
    script = Script{};
    script.succeed = FALSE;
    OsHandle untouched = 7;
    CHECK(host.initializeInterface(reinterpret_cast<OsHandle>(FAKE_DEVICE), untouched) != UsbOutcome::Done);
    // A failed initialization must leave the caller's variable alone, so a handle already held
    // there is not lost.
    CHECK(untouched == 7);

    // Without WinUSB nothing is handed on.
    WinUsbApi absent = api;
    // Copied from the full table, so the entry points are still filled in and the flags alone must
    // stop the calls. Were a flag ignored, a fake would run and the call count at the end would
    // not be 0.
    absent.winUsbReady = false;
    absent.setupApiReady = false;
    WinUsbHost without(absent);
    std::string path = "unchanged";
    CHECK(without.findFirstDevicePath(path) == UsbOutcome::NotSupported);
    CHECK(path == "unchanged");
    script = Script{};
    std::uint32_t transferred = 5;
    std::uint8_t byte = 0;
    CHECK(without.initializeInterface(reinterpret_cast<OsHandle>(FAKE_DEVICE), untouched) != UsbOutcome::Done);
    CHECK(without.controlTransfer(usbInterface, packet(0xC0, 0x55, 0, 0, 1), &byte, transferred) != UsbOutcome::Done);
    // The preset 5 must become 0 although WinUSB was never called, so the host clears the count
    // itself.
    CHECK_EQ(transferred, 0);
    CHECK(without.abortPipe(usbInterface, 0x82) == UsbOutcome::NotSupported);
    CHECK(without.freeInterface(usbInterface) == UsbOutcome::NotSupported);
    CHECK_EQ(script.calls, 0);

    // The device path opens as a file for overlapped I/O, and closing releases it.
    char folder[MAX_PATH];
    char file[MAX_PATH];
    // With 0 as its number, GetTempFileNameA creates the file as well as naming it, so there is
    // something to open.
    if (CHECK(GetTempPathA(MAX_PATH, folder) != 0 && GetTempFileNameA(folder, "kvx", 0, file) != 0)) {
        const OsHandle device = openedDevice(host, file);
        CHECK(device != INVALID_OS_HANDLE);
        CHECK(host.closeDevice(device) == UsbOutcome::Done);
        DWORD flags = 0;
        // Fails for a handle that is closed. It has to follow the close directly, because Windows
        // may give the same handle value to the next object opened.
        CHECK(!GetHandleInformation(reinterpret_cast<HANDLE>(device), &flags));
        // Deleted after the close, since a handle still open could keep the file from being
        // removed.
        DeleteFileA(file);
    }
    CHECK(openedDevice(host, "") == INVALID_OS_HANDLE);
    CHECK(openedDevice(host, nullptr) == INVALID_OS_HANDLE);
}

} // namespace backendtest
