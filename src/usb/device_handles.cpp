// device_handles.cpp: storage of the open camera's handles.
#include "usb/device_handles.h"

namespace korvelux {

namespace {
DeviceHandles handles;
} // namespace

DeviceHandles &deviceHandles() { return handles; }

} // namespace korvelux
