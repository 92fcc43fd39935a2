// ser_capture_test.cpp: the tool recording SER video from the simulated camera: one file per run, its header,
// the test pattern's frames at every kind of window, the trailer, an outside reader, an interrupted run.
#include "ser_file.h"
#include "tool_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <thread>

namespace korvelux::tool::test {
namespace {

std::uint8_t patternAt(unsigned x, unsigned y, unsigned n) { return static_cast<std::uint8_t>((x + 3 * y + n) % 256); }

std::vector<std::string> withArguments(std::vector<std::string> head, const std::vector<std::string> &tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

const std::vector<std::string> FAST_TEST_PATTERN = {"--simulate", "--sim-speed", "50", "--sim-fault", "test_pattern=1"};

struct SerWindow {
    const char *name;
    std::string roi;
    unsigned binning;
    unsigned width, height;
    int colourId; // 8 RGGB, 9 GRBG, 10 GBRG, 11 BGGR
    // Where the image starts in the test pattern the camera streams: the session asks the camera for the aligned
    // window that encloses the one asked (an even column; at binning 2 a column and row that are multiples of
    // four) and crops it to the window asked.
    unsigned firstColumn, firstRow;
};

const SerWindow SER_WINDOWS[] = {
    {"EvenWindowBinning1", "0,0,64,48", 1, 64, 48, 9, 0, 0},
    {"OddRowOddWidthBinning1", "10,5,101,33", 1, 101, 33, 11, 0, 0},
    {"OddColumnBinning1", "11,4,64,48", 1, 64, 48, 8, 1, 0},
    {"OddColumnOddRowBinning1", "11,5,65,33", 1, 65, 33, 10, 1, 0},
    {"EvenWindowBinning2", "0,0,128,64", 2, 64, 32, 9, 0, 0},
    {"OddBinnedRowBinning2", "8,3,206,40", 2, 103, 20, 11, 0, 1},
    {"OddBinnedColumnBinning2", "6,4,64,32", 2, 32, 16, 8, 1, 0},
    {"OddBinnedColumnAndRowBinning2", "2,2,64,32", 2, 32, 16, 10, 1, 1},
};
void PrintTo(const SerWindow &w, std::ostream *out) { *out << w.name; }

class SerCapture : public testing::TestWithParam<SerWindow> {};

TEST_P(SerCapture, OneFileHoldsEveryFrameOfTheRunWithItsHeaderAndTrailer) {
    const SerWindow &c = GetParam();
    ScratchFolder folder;
    const ToolResult result =
        runTool(withArguments({"capture", "--exposure", "20", "--count", "3", "--bin", std::to_string(c.binning),
                               "--roi", c.roi, "--format", "ser", "--output", "out", "--observer", "A. Observer",
                               "--telescope", "C8 at f/10"},
                              FAST_TEST_PATTERN),
                folder);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const auto lines = result.outLines();
    ASSERT_EQ(lines.size(), 1u) << result.out;
    EXPECT_EQ(lines[0].substr(0, 13), "out/korvelux_");
    EXPECT_EQ(lines[0].substr(lines[0].size() - 4), ".ser");
    EXPECT_EQ(folder.entries("out").size(), 1u);

    const SerContents ser = readSer((folder.path() / lines[0]).string());
    ASSERT_TRUE(ser.ok);
    EXPECT_EQ(ser.fileId, "LUCAM-RECORDER");
    EXPECT_EQ(ser.luId, 0);
    EXPECT_EQ(ser.colourId, c.colourId);
    EXPECT_EQ(ser.littleEndian, 0);
    EXPECT_EQ(ser.width, static_cast<int>(c.width));
    EXPECT_EQ(ser.height, static_cast<int>(c.height));
    EXPECT_EQ(ser.depth, 8);
    EXPECT_EQ(ser.frameCount, 3);
    EXPECT_EQ(ser.observer, "A. Observer");
    EXPECT_EQ(ser.instrument, "korvelux");
    EXPECT_EQ(ser.telescope, "C8 at f/10");
    ASSERT_EQ(ser.frames.size(), 3u);
    for (unsigned n = 0; n < 3; ++n) {
        unsigned wrong = 0;
        for (unsigned y = 0; y < c.height; ++y)
            for (unsigned x = 0; x < c.width; ++x)
                if (ser.frames[n][y * c.width + x] != patternAt(x + c.firstColumn, y + c.firstRow, n)) ++wrong;
        EXPECT_EQ(wrong, 0u) << "frame " << n;
    }
    ASSERT_EQ(ser.trailer.size(), 3u);
    EXPECT_EQ(ser.trailerBytes, 24u);
    EXPECT_EQ(ser.trailer[0], ser.utcTicks) << "the header's time is the first frame's";
    EXPECT_LT(ser.trailer[0], ser.trailer[1]);
    EXPECT_LT(ser.trailer[1], ser.trailer[2]);
    // The local time differs from UTC by the zone's offset: whole quarter hours, at most 14 hours.
    const std::int64_t offset = ser.localTicks - ser.utcTicks;
    EXPECT_EQ(offset % (15 * 60 * 10000000LL), 0);
    EXPECT_LE(std::abs(offset), 14 * 3600 * 10000000LL);
    // Within a day of now: 100 ns ticks from year 1.
    const std::int64_t now = 621355968000000000LL + static_cast<std::int64_t>(std::time(nullptr)) * 10000000LL;
    EXPECT_LT(std::abs(ser.utcTicks - now), 86400 * 10000000LL);
}

INSTANTIATE_TEST_SUITE_P(Tool, SerCapture, testing::ValuesIn(SER_WINDOWS),
                         [](const testing::TestParamInfo<SerWindow> &info) { return std::string(info.param.name); });

std::string commandOutput(const std::string &command) {
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        out += buffer;
    pclose(pipe);
    return out;
}

// ffmpeg's reader, which knows SER, finds the frames and their size.
TEST(SerCapture, FfprobeReadsTheFrameCountAndSize) {
    ASSERT_EQ(std::system("command -v ffprobe >/dev/null"), 0) << "ffprobe (Debian's ffmpeg) is not installed";
    ScratchFolder folder;
    const ToolResult result = runTool(withArguments({"capture", "--exposure", "10", "--count", "7", "--roi",
                                                     "0,0,96,40", "--format", "ser", "--output", "out"},
                                                    FAST_TEST_PATTERN),
                                      folder);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const std::string path = (folder.path() / result.outLines().at(0)).string();
    const std::string probe = commandOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                            "stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" +
                                            path + "'");
    EXPECT_EQ(probe, "rawvideo,96,40,7\n");
}

TEST(SerCapture, ARunForATimeRecordsUntilItEnds) {
    ScratchFolder folder;
    const auto started = std::chrono::steady_clock::now();
    const ToolResult result = runTool(withArguments({"capture", "--exposure", "10", "--duration", "2", "--roi",
                                                     "0,0,64,48", "--format", "ser", "--output", "out"},
                                                    FAST_TEST_PATTERN),
                                      folder);
    const auto ran = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_GE(ran, std::chrono::seconds(2));
    const SerContents ser = readSer((folder.path() / result.outLines().at(0)).string());
    EXPECT_GT(ser.frameCount, 2);
    EXPECT_EQ(ser.frames.size(), static_cast<std::size_t>(ser.frameCount));
    ASSERT_EQ(ser.trailer.size(), ser.frames.size());
    // The trailer holds when each exposure began (in 100 ns ticks), which is a moment after the tool asked for it.
    // The last frame was asked for within the two seconds, so every frame before it began within them; the last
    // one began some time later, but before the tool ended.
    constexpr std::int64_t TWO_SECONDS = 2 * 10000000LL;
    EXPECT_LT(ser.trailer[ser.trailer.size() - 2] - ser.trailer.front(), TWO_SECONDS);
    EXPECT_LT(ser.trailer.back() - ser.trailer.front(),
              std::chrono::duration_cast<std::chrono::microseconds>(ran).count() * 10);
}

struct EndingSignal {
    const char *name;
    int signal;
};
void PrintTo(const EndingSignal &s, std::ostream *out) { *out << s.name; }

class SerEndedBySignal : public testing::TestWithParam<EndingSignal> {};

// Whether a SER file in folder holds frames of frameBytes each, at least count of them, polled until limit.
bool waitForSerFrames(const std::filesystem::path &folder, std::uintmax_t frameBytes, std::uintmax_t count,
                      std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
        std::error_code ec;
        for (const auto &entry : std::filesystem::directory_iterator(folder, ec))
            if (entry.path().extension() == ".ser" && entry.file_size(ec) >= 178 + count * frameBytes) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

// Ctrl-C, a service manager's stop or a closed terminal: the frame in progress is abandoned, every frame taken
// is in the one SER file, with its count and trailer, and nothing else is left.
TEST_P(SerEndedBySignal, LeavesOneCompleteFile) {
    ScratchFolder folder;
    std::filesystem::create_directories(folder.path() / "out");
    ToolProcess tool(
        withArguments({"capture", "--exposure", "100", "--count", "100000", "--roi", "0,0,64,48", "--format", "ser",
                       "--output", "out", "--simulate", "--sim-speed", "10", "--sim-fault", "test_pattern=1"},
                      {}),
        folder);
    // Frames of 10 ms at ten times real time: the signal comes once dozens are in the file, which a reader
    // counts by its size as each frame is written.
    ASSERT_TRUE(waitForSerFrames(folder.path() / "out", 64 * 48, 24, std::chrono::seconds(60)));
    tool.sendSignal(GetParam().signal);
    const ToolResult result = tool.wait();
    EXPECT_EQ(result.exitStatus, 128 + GetParam().signal) << result.err;
    const auto entries = folder.entries("out");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(result.outLines(), std::vector<std::string>{"out/" + entries[0]});
    const SerContents ser = readSer((folder.path() / "out" / entries[0]).string());
    ASSERT_TRUE(ser.ok);
    EXPECT_GT(ser.frameCount, 0);
    ASSERT_EQ(ser.frames.size(), static_cast<std::size_t>(ser.frameCount));
    EXPECT_EQ(ser.fileSize, 178u + ser.frames.size() * (64 * 48 + 8));
    for (std::size_t n = 0; n < ser.frames.size(); ++n)
        EXPECT_EQ(ser.frames[n][0], patternAt(0, 0, static_cast<unsigned>(n))) << "frame " << n;
    for (std::size_t n = 1; n < ser.trailer.size(); ++n)
        EXPECT_LT(ser.trailer[n - 1], ser.trailer[n]);
}

const EndingSignal SER_ENDING_SIGNALS[] = {{"Interrupt", SIGINT}, {"Terminate", SIGTERM}, {"HangUp", SIGHUP}};
INSTANTIATE_TEST_SUITE_P(Signals, SerEndedBySignal, testing::ValuesIn(SER_ENDING_SIGNALS),
                         [](const auto &info) { return std::string(info.param.name); });

struct FileSizeCap {
    const char *name;
    std::size_t bytes;
    std::int32_t framesKept; // 64 x 48 frames of 3,072 bytes after the 178 of the header, 8 bytes each in the trailer
};

// A cap on file sizes (ulimit -f), with SIGXFSZ at its default as a shell leaves it: the write past the cap is an
// error the tool names, and the SER file is closed whole: every frame in it counted, its trailer after them.
TEST(SerCapture, AFileSizeCapEndsTheRunWithAWholeFile) {
    const FileSizeCap caps[] = {
        {"room for the trailer after the last whole frame", 10000, 3},
        {"no room for it: the last frame given up", 9400, 2},
    };
    for (const FileSizeCap &cap : caps) {
        SCOPED_TRACE(cap.name);
        ScratchFolder folder;
        std::filesystem::create_directories(folder.path() / "out");
        ToolProcess tool(withArguments({"capture", "--exposure", "10", "--count", "10", "--roi", "0,0,64,48",
                                        "--format", "ser", "--output", "out"},
                                       FAST_TEST_PATTERN),
                         folder, {}, cap.bytes);
        const ToolResult result = tool.wait();
        EXPECT_EQ(result.exitStatus, 1) << result.err;
        EXPECT_NE(result.err.find(".ser: File too large"), std::string::npos) << result.err;
        const auto entries = folder.entries("out");
        ASSERT_EQ(entries.size(), 1u) << "one file, nothing hidden beside it";
        EXPECT_EQ(result.outLines(), std::vector<std::string>{"out/" + entries[0]});
        const SerContents ser = readSer((folder.path() / "out" / entries[0]).string());
        ASSERT_TRUE(ser.ok);
        EXPECT_EQ(ser.frameCount, cap.framesKept);
        EXPECT_EQ(ser.trailer.size(), static_cast<std::size_t>(cap.framesKept));
        EXPECT_EQ(ser.fileSize, 178u + static_cast<std::uint64_t>(cap.framesKept) * (64 * 48 + 8));
        for (std::size_t n = 0; n < ser.frames.size(); ++n)
            EXPECT_EQ(ser.frames[n][0], patternAt(0, 0, static_cast<unsigned>(n))) << "frame " << n;
    }
}

TEST(SerCapture, HeaderTextsThatDoNotFitAreRefusedBeforeTheCameraIsTouched) {
    ScratchFolder folder;
    for (const std::vector<std::string> &bad :
         {std::vector<std::string>{"--observer", std::string(41, 'x')}, {"--telescope", "tab\there"}}) {
        const ToolResult result =
            runTool(withArguments({"capture", "--format", "ser", "--output", "out", "--simulate"}, bad), folder);
        EXPECT_EQ(result.exitStatus, 2) << bad[0];
        const std::size_t named = result.err.find(bad[0]);
        EXPECT_NE(named, std::string::npos) << result.err;
        EXPECT_EQ(result.err.find(bad[0], named + 1), std::string::npos) << "named once: " << result.err;
    }
}

} // namespace
} // namespace korvelux::tool::test
