// ser_file_test.cpp: the SER header's bytes, times and colour identifiers against hand-worked values, and the
// writer's file: frames as given, the count and the trailer, a kill's leftovers, frames of the wrong size.
#include "korvelux/formats/ser_file.h"
#include "scratch_folder.h"
#include "ser_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>

namespace korvelux::formats {
namespace {

using korvelux::test::ScratchFolder;
using tool::test::readSer;
using tool::test::SerContents;

using namespace std::chrono;

// 2026-12-15T05:27:28.123Z: 1,797,312,448 s after the Unix epoch; 739,964 days after 0001-01-01.
const system_clock::time_point SOME_NIGHT = system_clock::time_point(seconds(1797312448) + milliseconds(123));
// 05:27:28 is 19,648 s into the day. A day has 864,000,000,000 ticks of 100 ns, a second
// 10,000,000, and the 123 ms add 1,230,000.
constexpr std::int64_t SOME_NIGHT_TICKS = 739964LL * 864000000000LL + (5 * 3600 + 27 * 60 + 28) * 10000000LL + 1230000;

TEST(SerTimes, AreTicksOf100NanosecondsSinceYearOne) {
    EXPECT_EQ(serUtcTicks(system_clock::time_point{}), 621355968000000000LL); // 1970-01-01
    EXPECT_EQ(serUtcTicks(SOME_NIGHT), SOME_NIGHT_TICKS);
    // 250 ns are two and a half ticks; only the two whole ones count.
    EXPECT_EQ(serUtcTicks(SOME_NIGHT + nanoseconds(250)), SOME_NIGHT_TICKS + 2);
}

TEST(SerTimes, LocalTimeIsShiftedByTheZonesOffset) {
    const char *saved = std::getenv("TZ");
    // Copied at once, because setenv may invalidate the text getenv points to. Afterwards the
    // pointer itself is only compared with null.
    const std::string old = saved != nullptr ? saved : "";
    struct Case {
        const char *zone;
        std::int64_t offsetS; // on 2026-12-15
    };
    // POSIX zone strings count hours west of Greenwich as positive: CET-1 is one hour ahead of
    // UTC, EST5 five hours behind. Summer time is not in force in either zone on the December
    // date.
    for (const Case &c : {Case{"UTC0", 0}, Case{"CET-1CEST,M3.5.0,M10.5.0/3", 3600}, Case{"EST5EDT", -5 * 3600}}) {
        setenv("TZ", c.zone, 1);
        // Makes the C library take up the changed TZ before the conversion.
        tzset();
        // An expectation rather than an assertion, so that a failure still reaches the code below
        // that restores TZ for the tests that follow.
        EXPECT_EQ(serLocalTicks(SOME_NIGHT) - SOME_NIGHT_TICKS, c.offsetS * 10000000LL) << c.zone;
    }
    // An unset TZ is removed again rather than set to empty, since the two can select different
    // zones.
    if (saved != nullptr)
        setenv("TZ", old.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(SerHeader, ColourIdentifiersFollowThePatternOfTheFirstCell) {
    EXPECT_EQ(serColourId(imaging::CfaPattern::RGGB), 8);
    EXPECT_EQ(serColourId(imaging::CfaPattern::GRBG), 9);
    EXPECT_EQ(serColourId(imaging::CfaPattern::GBRG), 10);
    EXPECT_EQ(serColourId(imaging::CfaPattern::BGGR), 11);
}

TEST(SerHeader, FieldsLieAtTheirOffsetsLittleEndian) {
    SerHeader h;
    h.colourId = 9;
    h.width = 0x0280;  // 640
    h.height = 0x01E0; // 480
    // Four different bytes, so that any wrong byte order shows; little-endian, they lie as 04 03
    // 02 01.
    h.frameCount = 0x01020304;
    h.observer = "A. Observer";
    h.instrument = "korvelux";
    h.telescope = std::string(40, 'T');
    h.localTicks = 0x0102030405060708;
    h.utcTicks = SOME_NIGHT_TICKS;
    const auto b = serHeaderBytes(h);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 14), "LUCAM-RECORDER");
    // Seven fields of four bytes, starting right after the 14-character file id: bytes 14 to 41,
    // with the first text at 42.
    const std::uint8_t fixed[] = {
        0,    0,    0,    0,    // LuID
        9,    0,    0,    0,    // ColorID
        0,    0,    0,    0,    // LittleEndian
        0x80, 0x02, 0,    0,    // width
        0xE0, 0x01, 0,    0,    // height
        8,    0,    0,    0,    // depth
        0x04, 0x03, 0x02, 0x01, // frame count
    };
    for (std::size_t i = 0; i < sizeof fixed; ++i)
        EXPECT_EQ(b[14 + i], fixed[i]) << "byte " << 14 + i;
    // The three texts have 40 bytes each, at 42, 82 and 122. The 11 characters here end at 53 and
    // zeros fill the rest up to 82, while the telescope's 40 characters fill their field with no
    // terminator. The two times follow at 162 and 170, which brings the header to 178 bytes.
    EXPECT_EQ(std::string(b.begin() + 42, b.begin() + 53), "A. Observer");
    EXPECT_TRUE(std::all_of(b.begin() + 53, b.begin() + 82, [](std::uint8_t v) { return v == 0; }));
    EXPECT_EQ(std::string(b.begin() + 82, b.begin() + 90), "korvelux");
    EXPECT_EQ(std::string(b.begin() + 122, b.begin() + 162), std::string(40, 'T'));
    const std::uint8_t local[] = {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(b[162 + i], local[i]);
    // Put together from the highest byte, 177, down to the lowest, 170, independently of the byte
    // order of the machine running the test.
    std::int64_t utc = 0;
    for (int i = 7; i >= 0; --i)
        utc = (utc << 8) | b[170 + i];
    EXPECT_EQ(utc, SOME_NIGHT_TICKS);
}

// An empty optional-like result means the text is acceptable. Forty characters pass because the
// field needs no terminator; control characters and bytes outside ASCII are refused.
TEST(SerHeader, TextsAreAtMost40PrintableAsciiCharacters) {
    EXPECT_FALSE(problemWithSerText(""));
    EXPECT_FALSE(problemWithSerText("C14 at f/10, ASI bar ~ {x}"));
    EXPECT_FALSE(problemWithSerText(std::string(40, 'x')));
    // The last text is given its length of 5, as a string built from the bare literal would end at
    // the NUL and be the acceptable "nul".
    for (const std::string &bad : {std::string(41, 'x'), std::string("tab\there"), std::string("caf\xc3\xa9"),
                                   std::string("line\n"), std::string("nul\0x", 5)})
        EXPECT_TRUE(problemWithSerText(bad)) << bad;
}

TEST(SerHeader, TheTrailerOfALongRunLiesBeyond4GiB) {
    // 1,366 full frames: 4,297,064,448 bytes of frames after the 178 of the header.
    EXPECT_EQ(serTrailerOffset(2048, 1536, 1366), 4297064626ull);
    // Without frames the trailer would start right after the header. The long run above exceeds
    // 4,294,967,296 bytes, so its product has to be formed in 64 bits.
    EXPECT_EQ(serTrailerOffset(640, 480, 0), 178u);
}

// Pixels count up from n and wrap from 255 to 0. Frames with different small n differ in every
// pixel, so a swapped or shifted frame is noticed.
std::vector<std::uint8_t> frameBytes(unsigned width, unsigned height, unsigned n) {
    std::vector<std::uint8_t> pixels(std::size_t{width} * height);
    std::iota(pixels.begin(), pixels.end(), static_cast<std::uint8_t>(n));
    return pixels;
}

TEST(SerWriter, WritesTheFramesTheCountAndAnAscendingTrailer) {
    ScratchFolder folder;
    SerWriter writer({folder.path().string(), "Me", "Scope"});
    // The clock steps back at the third frame: the trailer still ascends.
    const system_clock::time_point starts[] = {SOME_NIGHT, SOME_NIGHT + milliseconds(40),
                                               SOME_NIGHT + milliseconds(10)};
    std::string error;
    for (unsigned n = 0; n < 3; ++n)
        ASSERT_TRUE(
            writer.append(imaging::mosaicView(frameBytes(6, 4, n), 6, 4, imaging::CfaPattern::BGGR), starts[n], error))
            << error;
    const auto path = writer.finish(error);
    ASSERT_TRUE(path) << error;
    // The name carries the first frame's start, in UTC and to the second.
    EXPECT_EQ(std::filesystem::path(*path).filename(), "korvelux_20261215_052728.ser");

    const SerContents ser = readSer(*path);
    ASSERT_TRUE(ser.ok);
    EXPECT_EQ(ser.colourId, 11);
    EXPECT_EQ(ser.width, 6);
    EXPECT_EQ(ser.height, 4);
    EXPECT_EQ(ser.depth, 8);
    EXPECT_EQ(ser.frameCount, 3);
    EXPECT_EQ(ser.observer, "Me");
    EXPECT_EQ(ser.instrument, "korvelux");
    EXPECT_EQ(ser.telescope, "Scope");
    EXPECT_EQ(ser.utcTicks, SOME_NIGHT_TICKS);
    ASSERT_EQ(ser.frames.size(), 3u);
    for (unsigned n = 0; n < 3; ++n)
        EXPECT_EQ(ser.frames[n], frameBytes(6, 4, n)) << n;
    // 40 ms are 400,000 ticks. The third start, at 100,000, lies before the second, so it is
    // recorded one tick after it, at 400,001.
    EXPECT_EQ(ser.trailer,
              (std::vector<std::int64_t>{SOME_NIGHT_TICKS, SOME_NIGHT_TICKS + 400000, SOME_NIGHT_TICKS + 400001}));
    // Header, three frames of 6 x 4 bytes and three 8-byte times: 178 + 72 + 24 = 274 bytes.
    EXPECT_EQ(ser.fileSize, 178u + 3 * 24 + 3 * 8);
}

// Both writers get the same folder and the same start, so they want the same name. Reading the
// first file back after the second run shows that it was not overwritten.
TEST(SerWriter, ATakenNameGetsANumberAndIsLeftAlone) {
    ScratchFolder folder;
    std::string error;
    std::vector<std::string> paths;
    for (int i = 0; i < 2; ++i) {
        SerWriter writer({folder.path().string(), "", ""});
        ASSERT_TRUE(writer.append(imaging::mosaicView(frameBytes(2, 2, i), 2, 2, imaging::CfaPattern::GRBG), SOME_NIGHT,
                                  error));
        // If finish fails, its error text takes the path's place, so the name check below fails
        // and prints the reason.
        paths.push_back(writer.finish(error).value_or(error));
    }
    EXPECT_EQ(std::filesystem::path(paths[0]).filename(), "korvelux_20261215_052728.ser");
    EXPECT_EQ(std::filesystem::path(paths[1]).filename(), "korvelux_20261215_052728_2.ser");
    EXPECT_EQ(readSer(paths[0]).frames.at(0), frameBytes(2, 2, 0));
}

// A killed run never reaches finish(): the header is valid from the first frame and each frame whole, so a
// reader that counts frames by the file's size finds them all.
TEST(SerWriter, WithoutFinishEveryFrameWrittenIsThereByTheFileSize) {
    ScratchFolder folder;
    std::string path;
    {
        SerWriter writer({folder.path().string(), "", ""});
        std::string error;
        for (unsigned n = 0; n < 5; ++n)
            ASSERT_TRUE(writer.append(imaging::mosaicView(frameBytes(8, 2, n), 8, 2, imaging::CfaPattern::GRBG),
                                      SOME_NIGHT + seconds(n), error));
        // Taken while the writer still exists; the file is read only after the writer is gone.
        path = writer.path();
    } // dropped without finish, as a killed process leaves it
    const SerContents ser = readSer(path);
    ASSERT_TRUE(ser.ok);
    EXPECT_EQ(ser.fileId, "LUCAM-RECORDER");
    // Five frames of 8 x 2 bytes make 80 bytes after the header. A trailer of five times would add
    // 40 and leave a remainder of 8, so this also shows that none was written.
    EXPECT_EQ((ser.fileSize - 178) % 16, 0u);
    EXPECT_EQ((ser.fileSize - 178) / 16, 5u);
}

// The first frame fixes the size for the whole file. A refused frame must leave neither pixels nor
// a time nor a count behind, and the writer must still be able to finish.
TEST(SerWriter, AFrameOfAnotherSizeIsRefusedAndTheFileStaysWhole) {
    ScratchFolder folder;
    SerWriter writer({folder.path().string(), "", ""});
    std::string error;
    ASSERT_TRUE(
        writer.append(imaging::mosaicView(frameBytes(4, 4, 0), 4, 4, imaging::CfaPattern::GRBG), SOME_NIGHT, error));
    EXPECT_FALSE(
        writer.append(imaging::mosaicView(frameBytes(4, 2, 1), 4, 2, imaging::CfaPattern::GRBG), SOME_NIGHT, error));
    EXPECT_NE(error.find("4 x 2"), std::string::npos) << error;
    const auto path = writer.finish(error);
    ASSERT_TRUE(path) << error;
    EXPECT_EQ(readSer(*path).frameCount, 1);
    EXPECT_EQ(readSer(*path).trailer.size(), 1u);
}

// A writer without frames has nothing to finish and returns no path. The folder is looked at after
// the writer's destruction, so a file left behind at that point would be found as well.
TEST(SerWriter, NoFrameNoFile) {
    ScratchFolder folder;
    std::string error;
    {
        SerWriter writer({folder.path().string(), "", ""});
        EXPECT_FALSE(writer.finish(error));
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

} // namespace
} // namespace korvelux::formats
