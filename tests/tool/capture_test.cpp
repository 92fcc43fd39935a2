// capture_test.cpp: the tool against the simulated camera: files, sizes, keywords and the pixels the camera sent.
#include "image_files.h"
#include "tool_process.h"

#include <png.h>

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <fstream>
#include <thread>

namespace korvelux::tool::test {
namespace {

// With the test pattern on, pixel (x, y) of the n-th frame the camera sends
// (from 0) is (x + 3y + n) mod 256.
std::uint8_t patternAt(unsigned x, unsigned y, unsigned n) { return static_cast<std::uint8_t>((x + 3 * y + n) % 256); }

// Fifty times real time: fast, yet the driver's bulk time-out (2 s of camera
// time) stays well above the host's scheduling delays on a busy machine.
const std::string SIM_SPEED = "50";

std::vector<std::string> fastSimulation() {
    return {"--simulate", "--sim-speed", SIM_SPEED, "--sim-fault", "test_pattern=1"};
}

std::vector<std::string> withArguments(std::vector<std::string> head, const std::vector<std::string> &tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Text of the shape given, where '9' stands for any digit.
bool matchesShape(const std::string &text, const std::string &shape) {
    if (text.size() != shape.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (shape[i] == '9' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != shape[i]) return false;
    return true;
}

// Each line of standard output names one file in out/, in the order written.
void expectFileNames(const ToolResult &result, const std::vector<std::string> &extensions) {
    const std::vector<std::string> lines = result.outLines();
    ASSERT_EQ(lines.size(), extensions.size()) << result.out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(matchesShape(lines[i], "out/korvelux_99999999_999999_999." + extensions[i])) << lines[i];
}

struct WindowCase {
    const char *name;
    std::string roi; // empty: the whole sensor
    unsigned binning;
    unsigned width, height; // of the delivered image
    const char *bayerPattern;
    // The camera starts a window on an even column (a multiple of four at binning 2, and rows too there): the
    // image is cut out of the aligned window this many columns and rows in, where the test pattern has counted on.
    unsigned cutColumn = 0, cutRow = 0;
};

const WindowCase WINDOWS[] = {
    {"SmallWindowBinning1", "0,0,64,48", 1, 64, 48, "GRBG"},
    {"OddWidthOddFirstRowBinning1", "10,5,101,33", 1, 101, 33, "BGGR"},
    {"SmallWindowBinning2", "0,0,128,64", 2, 64, 32, "GRBG"},
    {"OddWidthBinning2", "8,2,206,40", 2, 103, 20, "BGGR", 0, 1},
    {"OddColumnOddRowBinning1", "11,5,101,33", 1, 101, 33, "GBRG", 1, 0},
    {"OddColumnBinning2", "6,4,130,40", 2, 65, 20, "RGGB", 1, 0},
    {"WholeSensorBinning2", "", 2, 1024, 768, "GRBG"},
};

void PrintTo(const WindowCase &c, std::ostream *out) { *out << c.name; }

class CaptureFitsTest : public testing::TestWithParam<WindowCase> {};

TEST_P(CaptureFitsTest, FitsFilesHoldTheFramesTheCameraSent) {
    const WindowCase &c = GetParam();
    ScratchFolder folder;
    std::vector<std::string> args = {
        "capture", "--exposure", "20",       "--count", "2", "--bin", std::to_string(c.binning),
        "--gain",  "25",         "--output", "out"};
    if (!c.roi.empty()) args.insert(args.end(), {"--roi", c.roi});
    const ToolResult result = runTool(withArguments(args, fastSimulation()), folder);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    expectFileNames(result, {"fits", "fits"});

    const std::vector<std::string> lines = result.outLines();
    for (unsigned n = 0; n < 2; ++n) {
        const FitsContents fits = readFits((folder.path() / lines[n]).string());
        ASSERT_EQ(fits.status, 0) << lines[n];
        EXPECT_EQ(fits.bitpix, 8);
        ASSERT_EQ(fits.axes, (std::vector<long>{static_cast<long>(c.width), static_cast<long>(c.height)}));
        EXPECT_DOUBLE_EQ(std::stod(fits.keywords.at("EXPTIME")), 0.020);
        EXPECT_EQ(fits.keywords.at("XBINNING"), std::to_string(c.binning));
        EXPECT_EQ(fits.keywords.at("YBINNING"), std::to_string(c.binning));
        EXPECT_EQ(fits.keywords.at("GAIN"), "25");
        EXPECT_EQ(fits.keywords.at("INSTRUME"), "korvelux");
        EXPECT_EQ(fits.keywords.at("IMAGETYP"), "Light Frame");
        EXPECT_EQ(fits.keywords.at("ROWORDER"), "TOP-DOWN");
        EXPECT_EQ(fits.keywords.at("BAYERPAT"), c.bayerPattern);
        EXPECT_TRUE(matchesShape(fits.keywords.at("DATE-OBS"), "9999-99-99T99:99:99.999"))
            << fits.keywords.at("DATE-OBS");
        unsigned wrong = 0;
        for (unsigned y = 0; y < c.height; ++y)
            for (unsigned x = 0; x < c.width; ++x)
                if (fits.pixels[y * c.width + x] != patternAt(x + c.cutColumn, y + c.cutRow, n)) ++wrong;
        EXPECT_EQ(wrong, 0u) << "frame " << n << ": first pixels " << int(fits.pixels[0]) << " " << int(fits.pixels[1]);
    }
}

INSTANTIATE_TEST_SUITE_P(Tool, CaptureFitsTest, testing::ValuesIn(WINDOWS),
                         [](const testing::TestParamInfo<WindowCase> &info) { return std::string(info.param.name); });

TEST(Capture, GreyPngAndRawHoldTheMosaic) {
    ScratchFolder folder;
    const ToolResult result = runTool(withArguments({"capture", "--exposure", "5", "--roi", "0,0,40,30", "--format",
                                                     "png", "--format", "raw", "--output", "out"},
                                                    fastSimulation()),
                                      folder);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    expectFileNames(result, {"png", "raw"});
    std::vector<std::uint8_t> expected;
    for (unsigned y = 0; y < 30; ++y)
        for (unsigned x = 0; x < 40; ++x)
            expected.push_back(patternAt(x, y, 0));

    const PngContents png = readPng((folder.path() / result.outLines()[0]).string());
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, 40u);
    EXPECT_EQ(png.height, 30u);
    EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_GRAY);
    EXPECT_EQ(png.bitDepth, 8);
    EXPECT_EQ(png.pixels, expected);

    std::ifstream raw(folder.path() / result.outLines()[1], std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(raw)), {});
    EXPECT_EQ(bytes, expected);
}

TEST(Capture, ColourFitsAndPngHaveOneRowFewer) {
    ScratchFolder folder;
    const ToolResult result =
        runTool(withArguments({"capture", "--exposure", "5", "--roi", "0,0,64,48", "--colour", "--format", "fits",
                               "--format", "png", "--format", "raw", "--output", "out"},
                              fastSimulation()),
                folder);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    expectFileNames(result, {"fits", "png", "raw"});
    const std::vector<std::string> lines = result.outLines();

    const FitsContents fits = readFits((folder.path() / lines[0]).string());
    ASSERT_EQ(fits.status, 0);
    EXPECT_EQ(fits.bitpix, 8);
    ASSERT_EQ(fits.axes, (std::vector<long>{64, 47, 3}));
    EXPECT_EQ(fits.keywords.count("BAYERPAT"), 0u);
    // Pixel (0, 0) from the pattern of frame 0: green 0 and red 1 on row 0,
    // blue 3 and green 4 on row 1; green is the mean of its two sites.
    const std::size_t plane = 64 * 47;
    EXPECT_EQ(fits.pixels[0], 1);         // red
    EXPECT_EQ(fits.pixels[plane], 2);     // green
    EXPECT_EQ(fits.pixels[2 * plane], 3); // blue

    const PngContents png = readPng((folder.path() / lines[1]).string());
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, 64u);
    EXPECT_EQ(png.height, 47u);
    EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_RGB);
    ASSERT_GE(png.pixels.size(), 3u);
    EXPECT_EQ(png.pixels[0], 1);
    EXPECT_EQ(png.pixels[1], 2);
    EXPECT_EQ(png.pixels[2], 3);

    // raw stays the mosaic, whole.
    EXPECT_EQ(std::filesystem::file_size(folder.path() / lines[2]), 64u * 48u);
}

// Waits until a tool started on a minute-long exposure at ten times real time
// (with standard error on a terminal) is into its first frame: its progress
// line counts the exposure down.
bool waitIntoTheFirstFrame(ToolProcess &tool) { return tool.waitForError("frame 1 of 3: ", std::chrono::seconds(60)); }

TEST(Capture, InterruptAbandonsTheFrameAndLeavesNoFile) {
    ScratchFolder folder;
    std::filesystem::create_directories(folder.path() / "out");
    // A minute of camera time at ten times real time: far longer than the test waits.
    ToolProcess tool(
        {"capture", "--simulate", "--sim-speed", "10", "--exposure", "60000", "--count", "3", "--output", "out"},
        folder, {}, 0, ToolProcess::StandardError::Terminal);
    ASSERT_TRUE(waitIntoTheFirstFrame(tool));
    tool.sendInterrupt();
    const ToolResult result = tool.wait();
    EXPECT_EQ(result.exitStatus, 130) << result.err;
    EXPECT_NE(result.err.find("interrupted"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(folder.entries("out").empty());
}

// The camera drops off the bus as the second frame starts and is back, without
// its firmware, three seconds of camera time later.
std::vector<std::string> nightWithADroppedCamera(const std::vector<std::string> &extra) {
    return withArguments({"capture", "--exposure", "10", "--roi", "0,0,64,48", "--count", "3", "--format", "raw",
                          "--output", "out", "--sim-fault", "replug_at_frame=2"},
                         withArguments(fastSimulation(), extra));
}

TEST(Capture, ReconnectWaitsForTheCameraAndTakesTheLostFrameAgain) {
    ScratchFolder folder;
    const ToolResult result = runTool(nightWithADroppedCamera({"--reconnect"}), folder);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_NE(result.err.find("frame 2 of 3 failed"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("reconnecting (1 of 10)"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("the camera is back; taking frame 2 again"), std::string::npos) << result.err;
    const auto lines = result.outLines();
    ASSERT_EQ(lines.size(), 3u);
    // Frames 0 and 2 to 3 of the camera: frame 1 went with the camera.
    const unsigned cameraFrames[] = {0, 2, 3};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::ifstream file(folder.path() / lines[i], std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
        ASSERT_EQ(bytes.size(), 64u * 48u) << lines[i];
        EXPECT_EQ(static_cast<std::uint8_t>(bytes[0]), patternAt(0, 0, cameraFrames[i])) << lines[i];
    }
}

TEST(Capture, WithoutReconnectALostCameraEndsTheRunAndKeepsTheFilesWritten) {
    ScratchFolder folder;
    const ToolResult result = runTool(nightWithADroppedCamera({}), folder);
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_EQ(result.outLines().size(), 1u);
    EXPECT_EQ(folder.entries("out").size(), 1u);
}

// A write the system refuses names the file the user asked for and the system's reason, in every format, and
// leaves nothing behind. A cap on file sizes stands in for a full disk.
TEST(Capture, AFailedWriteNamesTheOutputFileAndTheReason) {
    for (const std::string format : {"fits", "png", "raw", "ser"}) {
        ScratchFolder folder;
        std::filesystem::create_directories(folder.path() / "out");
        // The noisy sky, which no format packs into the 1 KiB the cap allows.
        ToolProcess tool({"capture", "--exposure", "10", "--roi", "0,0,256,128", "--format", format, "--output", "out",
                          "--simulate", "--sim-speed", SIM_SPEED},
                         folder, {}, 1024);
        const ToolResult result = tool.wait();
        EXPECT_EQ(result.exitStatus, 1) << format << ": " << result.err;
        EXPECT_NE(result.err.find("out/korvelux_"), std::string::npos) << format << ": " << result.err;
        EXPECT_NE(result.err.find("." + format + ": File too large"), std::string::npos)
            << format << ": " << result.err;
        EXPECT_TRUE(folder.entries("out").empty()) << format;
    }
}

struct EndingSignal {
    const char *name;
    int signal;
};
void PrintTo(const EndingSignal &s, std::ostream *out) { *out << s.name; }

class CaptureEndedBySignal : public ::testing::TestWithParam<EndingSignal> {};

// A service manager stopping the tool, or the terminal going away, ends the run
// as Ctrl-C does: the frame abandoned, the camera closed, no partial file.
TEST_P(CaptureEndedBySignal, AbandonsTheFrameAndLeavesNoFile) {
    ScratchFolder folder;
    std::filesystem::create_directories(folder.path() / "out");
    ToolProcess tool(
        {"capture", "--simulate", "--sim-speed", "10", "--exposure", "60000", "--count", "3", "--output", "out"},
        folder, {}, 0, ToolProcess::StandardError::Terminal);
    ASSERT_TRUE(waitIntoTheFirstFrame(tool));
    tool.sendSignal(GetParam().signal);
    const ToolResult result = tool.wait();
    EXPECT_EQ(result.exitStatus, 128 + GetParam().signal) << result.err;
    EXPECT_NE(result.err.find("interrupted"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(folder.entries("out").empty());
}

const EndingSignal ENDING_SIGNALS[] = {{"Terminate", SIGTERM}, {"HangUp", SIGHUP}};
INSTANTIATE_TEST_SUITE_P(Signals, CaptureEndedBySignal, ::testing::ValuesIn(ENDING_SIGNALS),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Capture, InterruptWhileTheCameraOpensEndsAtOnce) {
    ScratchFolder folder;
    // At a hundredth of real time, opening (with its settle of 1.2 s of camera
    // time) would take two minutes.
    ToolProcess tool({"capture", "--simulate", "--sim-speed", "0.01", "--output", "out"}, folder);
    // Its signal handlers are in place once the library is loaded; an emulated
    // tool on a busy machine takes longer than any fixed pause to get there.
    ASSERT_TRUE(tool.waitUntilLoaded("libkorvelux-sim", std::chrono::seconds(60)));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    tool.sendInterrupt();
    const ToolResult result = tool.wait();
    EXPECT_EQ(result.exitStatus, 130) << result.err;
    EXPECT_NE(result.err.find("interrupted while opening the camera"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
}

struct FaultCase {
    const char *name;
    std::vector<std::string> faults; // NAME=VALUE
    const char *message;
};
void PrintTo(const FaultCase &c, std::ostream *out) { *out << c.name; }

const FaultCase CONNECTION_FAULTS[] = {
    {"NoCameraOnTheBus", {"no_camera=1"}, "no camera found"},
    {"DevicePathCannotBeOpened", {"refuse_open=1"}, "no camera found"},
    {"FirmwareOfAnotherVersion", {"firmware_version=20100101"}, "firmware version is not the one"},
    {"FirmwareThatDoesNotAnswerItsVersion", {"no_version_answer=1"}, "did not answer the version query"},
};

const FaultCase FRAME_FAULTS[] = {
    {"ReadsThatNeverEnd", {"stall_reads=1"}, "did not arrive"},
    {"CameraUnpluggedMidFrame", {"unplug_after_bytes=1000"}, "did not arrive"},
    {"EveryFrameShort", {"short_frame=100"}, "did not arrive"},
};

class CaptureFaultTest : public testing::TestWithParam<FaultCase> {};

// Whatever goes wrong, the tool ends with status 1, says so and leaves no file.
TEST_P(CaptureFaultTest, EndsWithStatusOneAndNoFile) {
    ScratchFolder folder;
    std::vector<std::string> args = {"capture",  "--simulate", "--sim-speed", SIM_SPEED,  "--exposure",
                                     "10",       "--roi",      "0,0,64,48",   "--format", "fits",
                                     "--format", "png",        "--output",    "out"};
    for (const std::string &fault : GetParam().faults)
        args.insert(args.end(), {"--sim-fault", fault});
    const ToolResult result = runTool(args, folder);
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(folder.entries("out").empty());
}

std::string faultCaseName(const testing::TestParamInfo<FaultCase> &info) { return info.param.name; }
INSTANTIATE_TEST_SUITE_P(Connection, CaptureFaultTest, testing::ValuesIn(CONNECTION_FAULTS), faultCaseName);
INSTANTIATE_TEST_SUITE_P(Frames, CaptureFaultTest, testing::ValuesIn(FRAME_FAULTS), faultCaseName);

TEST(Info, SimulatedCameraShowsFirmwareSensorAndNotice) {
    ScratchFolder folder;
    const ToolResult result = runTool({"info", "--simulate", "--sim-speed", SIM_SPEED}, folder);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_NE(result.out.find("camera:           found"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("firmware version: 20121005"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("2048 x 1536"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("notice:           Copyright"), std::string::npos) << result.out;
}

// What info prints and what it reports on standard error agree, whichever way opening failed.
TEST(Info, SaysWhyTheCameraCouldNotBeUsedOnBothStreams) {
    ScratchFolder folder;
    const std::pair<const char *, const char *> cases[] = {
        {"no_camera=1", "no camera found"},
        {"firmware_version=20100101", "firmware version is not the one this driver accepts (it reports 20100101)"},
        {"no_version_answer=1", "did not answer the version query"},
    };
    for (const auto &[fault, said] : cases) {
        const ToolResult result =
            runTool({"info", "--simulate", "--sim-speed", SIM_SPEED, "--sim-fault", fault}, folder);
        EXPECT_EQ(result.exitStatus, 1) << fault;
        EXPECT_NE(result.out.find("camera:"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find(said), std::string::npos) << result.out;
        EXPECT_NE(result.err.find(said), std::string::npos) << result.err;
    }
}

TEST(Guide, PulsesAndStopsOnTheSimulatedCamera) {
    ScratchFolder folder;
    const std::pair<std::vector<std::string>, const char *> cases[] = {
        {{"guide", "--direction", "0x0003", "--ms", "150"}, "direction 0x0003, 150 ms on both axes"},
        {{"guide", "--direction", "1", "--x-ms", "80"}, "direction 0x0001, X 80 ms, Y 0 ms"},
        {{"guide", "--stop", "y"}, "stopped guiding on the Y axis"},
    };
    for (const auto &[arguments, said] : cases) {
        const ToolResult result = runTool(withArguments(arguments, {"--simulate", "--sim-speed", SIM_SPEED}), folder);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_NE(result.out.find(said), std::string::npos) << result.out;
    }
}

} // namespace
} // namespace korvelux::tool::test
