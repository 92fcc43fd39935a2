// camera_interface.h: the device interface class the camera's function driver registers it under.
#pragma once

#include <array>
#include <cstdint>

namespace korvelux {

// A GUID in its in-memory layout, so a backend can copy it into its own type.
struct InterfaceClassId {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::array<std::uint8_t, 8> data4;
};

// {5244B2BB-3B02-4E92-945C-018C19891EC7}: device enumeration looks for present
// interfaces of this class and only ever uses the first one.
inline constexpr InterfaceClassId CAMERA_INTERFACE_GUID{
    0x5244B2BB, 0x3B02, 0x4E92, {0x94, 0x5C, 0x01, 0x8C, 0x19, 0x89, 0x1E, 0xC7}};

} // namespace korvelux
