// byte_order.h: the one set of helpers that put multi-byte values on the wire and take them off.
#pragma once

#include <cstdint>

namespace korvelux::wire {

// Each helper touches exactly its field's bytes; values are cut to the field's width.

constexpr void storeBigEndian16(std::uint8_t *at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}

constexpr void storeLittleEndian16(std::uint8_t *at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

constexpr void storeLittleEndian24(std::uint8_t *at, std::uint32_t value) {
    storeLittleEndian16(at, value);
    at[2] = static_cast<std::uint8_t>(value >> 16);
}

constexpr void storeLittleEndian32(std::uint8_t *at, std::uint32_t value) {
    storeLittleEndian16(at, value);
    storeLittleEndian16(at + 2, value >> 16);
}

constexpr std::uint32_t loadBigEndian16(const std::uint8_t *at) {
    return (static_cast<std::uint32_t>(at[0]) << 8) | at[1];
}

constexpr std::uint32_t loadBigEndian32(const std::uint8_t *at) {
    return (loadBigEndian16(at) << 16) | loadBigEndian16(at + 2);
}

constexpr std::uint32_t loadLittleEndian16(const std::uint8_t *at) {
    return at[0] | (static_cast<std::uint32_t>(at[1]) << 8);
}

constexpr std::uint32_t loadLittleEndian24(const std::uint8_t *at) {
    return loadLittleEndian16(at) | (static_cast<std::uint32_t>(at[2]) << 16);
}

constexpr std::uint32_t loadLittleEndian32(const std::uint8_t *at) {
    return loadLittleEndian16(at) | (loadLittleEndian16(at + 2) << 16);
}

} // namespace korvelux::wire
