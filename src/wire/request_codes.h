// request_codes.h: the control requests, endpoints and firmware facts the driver and the camera share.
#pragma once

#include <cstdint>

namespace korvelux {

// In a USB request type, bit 7 gives the direction (set: camera to host) and bits 5 and 6 the
// kind, so 0xC0 is vendor in and 0x40 is vendor out.
inline constexpr std::uint8_t REQUEST_TYPE_VENDOR_IN = 0xC0;
inline constexpr std::uint8_t REQUEST_TYPE_VENDOR_OUT = 0x40;
inline constexpr std::uint8_t REQUEST_TYPE_STANDARD_IN = 0x80;

inline constexpr std::uint8_t REQ_GET_DESCRIPTOR = 0x06;
// The high byte is the descriptor type (1: device), the low byte its index (0).
inline constexpr std::uint16_t DEVICE_DESCRIPTOR_VALUE = 0x0100;
inline constexpr std::uint16_t DEVICE_DESCRIPTOR_BYTES = 18;
// That byte holds the index of the serial string, not the serial itself.
inline constexpr std::size_t DESCRIPTOR_SERIAL_INDEX = 16;

inline constexpr std::uint8_t REQ_FIRMWARE_LOAD = 0xA0;
inline constexpr std::uint8_t REQ_GUIDE = 0x10;
inline constexpr std::uint8_t REQ_PROGRAM = 0x11;
inline constexpr std::uint8_t REQ_HIGH_VOLUME = 0x15;
inline constexpr std::uint8_t REQ_GUIDE_STOP_BOTH = 0x18;
inline constexpr std::uint8_t REQ_GUIDE_STOP_X = 0x21;
inline constexpr std::uint8_t REQ_GUIDE_STOP_Y = 0x22;
inline constexpr std::uint8_t REQ_QUERY = 0x55;

// Bit 7 marks an IN endpoint: 0x82 is endpoint 2 in, 0x01 endpoint 1 out.
inline constexpr std::uint8_t BULK_IN_PIPE = 0x82;
inline constexpr std::uint8_t BULK_OUT_PIPE = 0x01;
inline constexpr std::uint8_t ABORT_BYTE = 0x30; // the character "0"

inline constexpr std::uint16_t CPUCS_ADDRESS = 0xE600;
inline constexpr std::uint32_t FIRMWARE_VERSION = 20121005;
inline constexpr int FIRMWARE_VERSION_QUERY = 99;

} // namespace korvelux
