// device_enumeration.cpp: finding the camera's device path by its device interface class.
#include "usb/winusb/device_enumeration.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

namespace korvelux::winusb {

namespace {

// The device information set, released on every way out.
class DeviceInfoSet {
  public:
    DeviceInfoSet(const WinUsbApi &api, HDEVINFO set) : api_(api), set_(set) {}
    ~DeviceInfoSet() {
        if (valid()) api_.destroyDeviceInfoList(set_);
    }
    DeviceInfoSet(const DeviceInfoSet &) = delete;
    DeviceInfoSet &operator=(const DeviceInfoSet &) = delete;

    bool valid() const { return set_ != INVALID_HANDLE_VALUE && set_ != nullptr; }
    HDEVINFO get() const { return set_; }

  private:
    const WinUsbApi &api_;
    HDEVINFO set_;
};

} // namespace

bool findFirstInterfacePath(const WinUsbApi &api, std::string &path) {
    if (!api.setupApiReady) return false;
    const DeviceInfoSet set(
        api, api.getClassDevs(&CAMERA_INTERFACE_CLASS, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (!set.valid()) return false;

    SP_DEVICE_INTERFACE_DATA interfaceData{};
    interfaceData.cbSize = sizeof(interfaceData);
    if (!api.enumDeviceInterfaces(set.get(), nullptr, &CAMERA_INTERFACE_CLASS, 0, &interfaceData)) return false;

    // First the size of the detail record, then the record itself.
    DWORD requiredLength = 0;
    api.getDeviceInterfaceDetail(set.get(), &interfaceData, nullptr, 0, &requiredLength, nullptr);
    constexpr DWORD pathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
    if (requiredLength <= pathOffset) return false;

    const std::unique_ptr<std::byte[]> storage(new (std::nothrow) std::byte[requiredLength]);
    if (!storage) return false;
    std::memset(storage.get(), 0, requiredLength);
    auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A *>(storage.get());
    // The size of the record's fixed part, not of the buffer.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (!api.getDeviceInterfaceDetail(set.get(), &interfaceData, detail, requiredLength, nullptr, nullptr))
        return false;

    // The path ends at its NUL, or at the end of the record if it has none.
    const char *devicePath = detail->DevicePath;
    path.assign(devicePath, strnlen(devicePath, requiredLength - pathOffset));
    return !path.empty();
}

} // namespace korvelux::winusb
