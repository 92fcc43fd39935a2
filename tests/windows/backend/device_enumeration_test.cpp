// device_enumeration_test.cpp: the camera's device path through a scripted SetupAPI.
#include "backend_tests.h"
#include "check.h"
#include "usb/winusb/device_enumeration.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

namespace backendtest {

namespace {

using korvelux::winusb::WinUsbApi;

// What the scripted SetupAPI answers, and what it saw.
struct Script {
    bool setExists = true;
    bool hasMember0 = true;
    // DWORD 0 also stands for an unset override, so an empty path with no override is what makes
    // the size query report 0.
    DWORD reportedLength = 0; // 0: computed from the path
    bool fetchFails = false;
    bool terminated = true; // the path ends in a NUL inside the record
    std::string devicePath;

    // From here down the fields are results written by the fakes, and each case starts them
    // afresh.
    int destroyed = 0;
    DWORD flags = 0;
    bool rightGuid = false;
    // Starts at a value that differs from the expected 0, so a search that never enumerates can't
    // pass as one that asked for member 0.
    DWORD memberAsked = 99;
    DWORD presetSize = 0;
};
// Global because the SetupAPI function types carry no context argument through which a fake could
// receive its script.
Script script;
// {5244B2BB-3B02-4E92-945C-018C19891EC7}, written out here on its own.
const GUID CAMERA_GUID = {0x5244B2BB, 0x3B02, 0x4E92, {0x94, 0x5C, 0x01, 0x8C, 0x19, 0x89, 0x1E, 0xC7}};
// A marker that is only compared, never dereferenced; it shows that later calls use the set handed
// out by fakeGetClassDevs.
const auto FAKE_SET = reinterpret_cast<HDEVINFO>(0x1234);
constexpr DWORD PATH_OFFSET = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);

HDEVINFO WINAPI fakeGetClassDevs(const GUID *guid, PCSTR, HWND, DWORD flags) {
    script.flags = flags;
    script.rightGuid = guid != nullptr && IsEqualGUID(*guid, CAMERA_GUID);
    return script.setExists ? FAKE_SET : INVALID_HANDLE_VALUE;
}

WINBOOL WINAPI fakeEnumInterfaces(HDEVINFO set, PSP_DEVINFO_DATA, const GUID *, DWORD member,
                                  PSP_DEVICE_INTERFACE_DATA data) {
    script.memberAsked = member;
    // As in SetupAPI itself, the caller must fill in cbSize before the call.
    if (set != FAKE_SET || data == nullptr || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) return FALSE;
    if (!script.hasMember0 || member != 0) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    return TRUE;
}

// The length runs from the start of the record to the end of the path. CAMERA_PATH has 69
// characters after a 4 byte offset, so it gives 74 with its NUL and 73 without.
DWORD recordLength() {
    if (script.reportedLength != 0) return script.reportedLength;
    return PATH_OFFSET + static_cast<DWORD>(script.devicePath.size()) + (script.terminated ? 1 : 0);
}

WINBOOL WINAPI fakeGetDetail(HDEVINFO, PSP_DEVICE_INTERFACE_DATA, PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD size,
                             PDWORD required, PSP_DEVINFO_DATA) {
    // The first of two calls: no buffer, so it reports the size needed and fails with
    // ERROR_INSUFFICIENT_BUFFER, which the caller must treat as the normal answer. The second call
    // brings a buffer of that size.
    if (detail == nullptr) {
        if (required != nullptr)
            *required = script.reportedLength == 0 && script.devicePath.empty() ? 0 : recordLength();
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // Noted before the failure test, so the value is recorded even when the fetch then fails.
    script.presetSize = detail->cbSize;
    if (script.fetchFails || size < recordLength()) return FALSE;
    std::memcpy(detail->DevicePath, script.devicePath.data(), script.devicePath.size());
    // Without the terminator the path fills the record to its last byte, so the reader has to
    // bound it by the record length.
    if (script.terminated) detail->DevicePath[script.devicePath.size()] = '\0';
    return TRUE;
}

WINBOOL WINAPI fakeDestroy(HDEVINFO set) {
    // Counts releases of the fake set only, so a stray call with an invalid handle doesn't add to
    // the total.
    if (set == FAKE_SET) ++script.destroyed;
    return TRUE;
}

WinUsbApi scriptedApi() {
    WinUsbApi api;
    api.getClassDevs = fakeGetClassDevs;
    api.enumDeviceInterfaces = fakeEnumInterfaces;
    api.getDeviceInterfaceDetail = fakeGetDetail;
    api.destroyDeviceInfoList = fakeDestroy;
    api.setupApiReady = true;
    return api;
}

const char *const CAMERA_PATH = "\\\\?\\usb#vid_1234&pid_5678#0001#{5244b2bb-3b02-4e92-945c-018c19891ec7}";

} // namespace

// Each case changes one answer of a working script, runs the search, then compares both the result
// and what the fakes recorded.
void deviceEnumeration() {
    const WinUsbApi api = scriptedApi();
    struct Case {
        const char *what;
        Script script;
        bool found;
        int destroyed;
    };
    Script present;
    present.devicePath = CAMERA_PATH;
    Script noSet = present;
    noSet.setExists = false;
    Script noMember = present;
    noMember.hasMember0 = false;
    Script noSize = present;
    noSize.devicePath.clear();
    Script fetchFails = present;
    fetchFails.fetchFails = true;
    Script unterminated = present;
    unterminated.terminated = false;

    const Case cases[] = {
        {"camera present", present, true, 1},          {"no device information set", noSet, false, 0},
        {"no interface member 0", noMember, false, 1}, {"no detail size reported", noSize, false, 1},
        {"detail fetch fails", fetchFails, false, 1},  {"path without its NUL", unterminated, true, 1},
    };
    for (const Case &c : cases) {
        // Assigning a fresh copy also resets the recorded results of the previous case.
        script = c.script;
        std::string path = "unchanged";
        const bool found = korvelux::winusb::findFirstInterfacePath(api, path);
        bool ok = CHECK(found == c.found);
        // The &= form still runs every check after one has failed, so a broken case reports all
        // its mismatches.
        ok &= CHECK_EQ(script.destroyed, c.destroyed); // the set is released on every way out
        ok &= CHECK(script.flags == (DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
        ok &= CHECK(script.rightGuid);
        // With no set there is nothing to enumerate, so the marker value stays.
        if (c.script.setExists) ok &= CHECK_EQ(script.memberAsked, 0);
        if (found) {
            ok &= CHECK(path == CAMERA_PATH);
            // The detail record's size field holds the size of its fixed part:
            // 5 bytes in a 32-bit build, 8 in a 64-bit one.
            ok &= CHECK_EQ(script.presetSize, sizeof(void *) == 8 ? 8 : 5);
        }
        if (!ok) std::printf("       case: %s\n", c.what);
    }

    // Without SetupAPI there is no camera.
    WinUsbApi missing;
    std::string path;
    CHECK(!korvelux::winusb::findFirstInterfacePath(missing, path));
}

} // namespace backendtest
