// wire_byte_order_test.cpp: the byte-order helpers against hand-written byte strings.
#include "wire/byte_order.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace korvelux::wire {
namespace {

struct Field {
    const char *name;
    std::uint32_t value;
    std::vector<std::uint8_t> bytes; // the field as it travels; the byte after it must stay untouched
    void (*store)(std::uint8_t *, std::uint32_t);
    std::uint32_t (*load)(const std::uint8_t *);
    std::uint32_t loadedBack; // what loading the stored bytes gives: the value cut to the field
};

TEST(WireByteOrder, StoresAndLoadsEachFieldWidth) {
    const Field fields[] = {
        {"big-endian 16", 0x12345678u, {0x56, 0x78}, storeBigEndian16, loadBigEndian16, 0x5678u},
        {"little-endian 16", 0x12345678u, {0x78, 0x56}, storeLittleEndian16, loadLittleEndian16, 0x5678u},
        {"little-endian 24", 0x12345678u, {0x78, 0x56, 0x34}, storeLittleEndian24, loadLittleEndian24, 0x345678u},
        {"little-endian 32",
         0x12345678u,
         {0x78, 0x56, 0x34, 0x12},
         storeLittleEndian32,
         loadLittleEndian32,
         0x12345678u},
        {"little-endian 32, all ones",
         0xFFFFFFFFu,
         {0xFF, 0xFF, 0xFF, 0xFF},
         storeLittleEndian32,
         loadLittleEndian32,
         0xFFFFFFFFu},
    };
    for (const Field &f : fields) {
        SCOPED_TRACE(f.name);
        std::array<std::uint8_t, 6> buffer;
        buffer.fill(0xAA);
        f.store(buffer.data(), f.value);
        EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + f.bytes.size()), f.bytes);
        EXPECT_EQ(buffer[f.bytes.size()], 0xAA);
        EXPECT_EQ(f.load(buffer.data()), f.loadedBack);
    }
}

TEST(WireByteOrder, BigEndian32ReadsHighWordFirst) {
    const std::array<std::uint8_t, 4> bytes{0x00, 0x01, 0x03, 0xA9};
    EXPECT_EQ(loadBigEndian32(bytes.data()), 0x000103A9u);
}

} // namespace
} // namespace korvelux::wire
