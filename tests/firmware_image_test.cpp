// firmware_image_test.cpp: the shape of the firmware table built from the repository's test image.
#include "wire/firmware_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace korvelux {
namespace {

// Copies records from the start of the table up to, but not including, the first whose type is not
// 0. Nothing here knows the table's length, so that record is the only thing that stops the walk:
// a table without it would be read past its end. The size of the result is therefore also the
// index of the stopping record, and the tests use it that way.
std::vector<FirmwareRecord> dataRecords() {
    std::vector<FirmwareRecord> records;
    for (const FirmwareRecord *r = firmwareImage; r->type == 0; ++r)
        records.push_back(*r);
    return records;
}

// For tests that assert the figures of one particular image. They are skipped unless
// KORVELUX_TEST_FIRMWARE_IMAGE is defined at build time; the plain TEST cases further down must
// hold for whichever image is built in.
class FirmwareImageTest : public ::testing::Test {
  protected:
    void SetUp() override {
#ifndef KORVELUX_TEST_FIRMWARE_IMAGE
        GTEST_SKIP() << "built with a firmware image of its own";
#endif
    }
};

TEST_F(FirmwareImageTest, Holds342DataRecordsOf4916BytesThenTheEndRecord) {
    const auto records = dataRecords();
    ASSERT_EQ(records.size(), 342u);
    unsigned bytes = 0;
    for (const auto &r : records)
        bytes += r.length;
    EXPECT_EQ(bytes, 4916u);

    const FirmwareRecord &end = firmwareImage[records.size()];
    EXPECT_EQ(end.length, 0);
    EXPECT_EQ(end.address, 0);
    EXPECT_EQ(end.type, 1);
}

TEST_F(FirmwareImageTest, StartsWithFourBytesFor0x0200AndIsNotSortedByAddress) {
    const auto records = dataRecords();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].length, 4);
    EXPECT_EQ(records[0].address, 0x0200);
    // The first bytes of the committed image, ":0402000042ADBBA7A9".
    EXPECT_EQ(records[0].data[0], 0x42);
    EXPECT_EQ(records[0].data[3], 0xA7);
    // The comparison is strict, so equal addresses would still count as sorted. A false result
    // means that at least one record starts below the one before it, and users of the table may
    // not assume ascending addresses.
    EXPECT_FALSE(std::is_sorted(records.begin(), records.end(), [](const FirmwareRecord &a, const FirmwareRecord &b) {
        return a.address < b.address;
    }));
}

TEST_F(FirmwareImageTest, SpansAddresses0x0000To0x1E8FMostlyInSixteenByteRecords) {
    const auto records = dataRecords();
    unsigned lowest = 0xFFFF, highest = 0, full = 0;
    for (const auto &r : records) {
        // A length of 0 at address 0 would wrap the unsigned last address below to a huge value,
        // so it is ruled out first. A 16-byte record at 0x1E80, for example, ends at 0x1E8F.
        ASSERT_GE(r.length, 1);
        ASSERT_LE(r.length, 16);
        lowest = std::min<unsigned>(lowest, r.address);
        highest = std::max<unsigned>(highest, r.address + r.length - 1u);
        if (r.length == 16) ++full;
    }
    EXPECT_EQ(lowest, 0x0000u);
    EXPECT_EQ(highest, 0x1E8Fu);
    EXPECT_GT(full, records.size() / 2);
}

// The data records of an Intel HEX file, read as plainly as possible.
std::vector<FirmwareRecord> readHexData(const char *path) {
    std::vector<FirmwareRecord> records;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // The shortest record has 11 characters: the colon and two digits each for length, address
        // high, address low, type and checksum.
        if (line.size() < 11 || line[0] != ':') continue;
        // Byte i stands at characters 1 + 2i and 2 + 2i, after the colon. In
        // ":0402000042ADBBA7A9", byte 0 is 04, byte 3 is the type 00 and byte 4 is the first data
        // byte, 42.
        const auto byteAt = [&](std::size_t i) {
            return static_cast<std::uint8_t>(std::stoul(line.substr(1 + 2 * i, 2), nullptr, 16));
        };
        if (byteAt(3) != 0) continue;
        // Zeroed so that the data bytes past a short record's length have a known value when all
        // 16 are compared.
        FirmwareRecord r{};
        r.length = byteAt(0);
        r.address = static_cast<std::uint16_t>(byteAt(1) << 8 | byteAt(2));
        for (unsigned i = 0; i < r.length; ++i)
            r.data[i] = byteAt(4 + i);
        records.push_back(r);
    }
    return records;
}

TEST(FirmwareTableTest, HoldsEveryDataRecordOfTheBuiltImageInFileOrder) {
    const auto expected = readHexData(KORVELUX_BUILT_FIRMWARE);
    const auto table = dataRecords();
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(table.size(), expected.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(table[i].length, expected[i].length);
        EXPECT_EQ(table[i].address, expected[i].address);
        EXPECT_TRUE(std::equal(table[i].data, table[i].data + 16, expected[i].data));
    }
    // The walk stops at any type other than 0, so the end record's own type still has to be
    // checked.
    EXPECT_EQ(firmwareImage[table.size()].type, 1);
}

TEST(FirmwareRecordTest, AlignmentBytesAreZero) {
    // The type is tested after the checks, so the record that ends the table is checked too.
    for (const FirmwareRecord *r = firmwareImage;; ++r) {
        EXPECT_EQ(r->alignment0, 0);
        EXPECT_EQ(r->alignment1, 0);
        if (r->type != 0) break;
    }
}

} // namespace
} // namespace korvelux
