// firmware_image_test.cpp: the shape of the firmware table built from the repository's test image.
#include "usb/firmware_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace korvelux {
namespace {

std::vector<FirmwareRecord> dataRecords() {
    std::vector<FirmwareRecord> records;
    for (const FirmwareRecord *r = firmwareImage; r->type == 0; ++r) records.push_back(*r);
    return records;
}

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
    for (const auto &r : records) bytes += r.length;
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
    EXPECT_FALSE(std::is_sorted(records.begin(), records.end(),
                                [](const FirmwareRecord &a, const FirmwareRecord &b) { return a.address < b.address; }));
}

TEST_F(FirmwareImageTest, SpansAddresses0x0000To0x1E8FMostlyInSixteenByteRecords) {
    const auto records = dataRecords();
    unsigned lowest = 0xFFFF, highest = 0, full = 0;
    for (const auto &r : records) {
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

TEST(FirmwareRecordTest, AlignmentBytesAreZero) {
    for (const FirmwareRecord *r = firmwareImage;; ++r) {
        EXPECT_EQ(r->alignment0, 0);
        EXPECT_EQ(r->alignment1, 0);
        if (r->type != 0) break;
    }
}

} // namespace
} // namespace korvelux
