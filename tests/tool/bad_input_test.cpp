// bad_input_test.cpp: every kind of bad input ends with status 2 and a message, before any camera is opened.
#include "tool_process.h"

#include <gtest/gtest.h>

#include <fstream>

namespace korvelux::tool::test {
namespace {

// One command line the tool must refuse. The name becomes part of the test's name, so it has to be
// unique in the table and made of letters, digits and underscores only, or googletest rejects it.
// An empty argument list stands for running the tool with no command at all.
struct BadInput {
    const char *name;
    std::vector<std::string> arguments;
    const char *message; // part of what standard error must say
};

// Run against the real library, which finds no camera here: touching the
// camera would end with status 1, so status 2 shows the check came first.
const BadInput BAD_INPUTS[] = {
    {"WindowPastTheRightEdge", {"capture", "--roi", "2000,0,100,100"}, "lies outside the 2048 x 1536 sensor"},
    {"WindowPastTheBottom", {"capture", "--roi", "0,0,2048,1537"}, "lies outside the 2048 x 1536 sensor"},
    {"WindowWithoutPixels", {"capture", "--roi", "0,0,0,10"}, "lies outside the 2048 x 1536 sensor"},
    {"WindowWithThreeNumbers", {"capture", "--roi", "0,0,10"}, "X,Y,W,H"},
    {"WindowWithNegativeStart", {"capture", "--roi", "-2,0,10,10"}, "--roi"},
    {"BinningThree", {"capture", "--bin", "3"}, "binning must be 1 or 2"},
    {"BinningZero", {"capture", "--bin", "0"}, "binning must be 1 or 2"},
    {"NegativeExposure", {"capture", "--exposure=-5"}, "cannot be negative"},
    {"NonNumericExposure", {"capture", "--exposure", "long"}, "is not a whole number of milliseconds"},
    {"FractionalExposure", {"capture", "--exposure", "2.5"}, "is not a whole number of milliseconds"},
    {"ExposureOverTheCameraMaximum", {"capture", "--exposure", "60001"}, "camera's maximum exposure of 60000 ms"},
    {"GainOverAHundredPercent", {"capture", "--gain", "120"}, "--gain"},
    {"TwoGains", {"capture", "--gain", "10,20"}, "one percentage for all three gains, or three"},
    {"UnknownFormat", {"capture", "--format", "jpeg"}, "fits, png, raw or ser"},
    {"CountAndDuration", {"capture", "--count", "5", "--duration", "10"}, "--duration"},
    {"NoDuration", {"capture", "--duration", "0"}, "--duration"},
    {"NoFrames", {"capture", "--count", "0"}, "--count"},
    {"OutputFolderInsideAFile", {"capture", "--output", "a-file/frames"}, "--output"},
    {"OutputIsAFile", {"capture", "--output", "a-file"}, "is not a folder"},
    {"SimSpeedWithoutSimulate", {"capture", "--sim-speed", "10"}, "--simulate"},
    {"SimFaultWithoutSimulate", {"capture", "--sim-fault", "test_pattern=1"}, "--simulate"},
    {"MalformedSimFault", {"capture", "--simulate", "--sim-fault", "test_pattern"}, "NAME=VALUE"},
    {"SimSpeedZero", {"capture", "--simulate", "--sim-speed", "0"}, "--sim-speed"},
    {"SimSpeedNegative", {"capture", "--simulate", "--sim-speed=-4"}, "--sim-speed"},
    {"SimSpeedNotANumber", {"capture", "--simulate", "--sim-speed", "nan"}, "--sim-speed"},
    {"SimSpeedInfinite", {"capture", "--simulate", "--sim-speed", "inf"}, "--sim-speed"},
    {"SimSpeedTooSlowToEverEnd", {"capture", "--simulate", "--sim-speed", "1e-300"}, "--sim-speed"},
    {"SimSpeedPastTheFastest", {"capture", "--simulate", "--sim-speed", "20000"}, "--sim-speed"},
    {"SimRigWithoutSimulate", {"capture", "--sim-rig"}, "--simulate"},
    {"SimPointingWithoutSimulate", {"capture", "--sim-pointing", "10,20"}, "--simulate"},
    {"SimPointingOneNumber", {"capture", "--simulate", "--sim-pointing", "10"}, "--sim-pointing"},
    {"SimPointingNotANumber", {"capture", "--simulate", "--sim-pointing", "10,nan"}, "--sim-pointing"},
    {"SimSeeingNegative", {"capture", "--simulate", "--sim-seeing=-1"}, "--sim-seeing"},
    {"SimFocalLengthInfinite", {"capture", "--simulate", "--sim-focal-length", "inf"}, "--sim-focal-length"},
    {"SimRigSettingWithoutValue", {"capture", "--simulate", "--sim-rig-set", "seeing"}, "NAME=VALUE"},
    {"SimRigSettingNotANumber", {"capture", "--simulate", "--sim-rig-set", "seeing=nan"}, "NAME=VALUE"},
    // Numbers of every wrong kind: not a number, infinite, past a double, a fraction, negative, past the range.
    {"ExposureNotANumber", {"capture", "--exposure", "nan"}, "is not a whole number of milliseconds"},
    {"ExposureInfinite", {"capture", "--exposure", "inf"}, "is not a whole number of milliseconds"},
    {"ExposurePastADouble", {"capture", "--exposure", "1e309"}, "is not a whole number of milliseconds"},
    {"GainNotANumber", {"capture", "--gain", "nan"}, "'nan' is not a whole number"},
    {"GainFraction", {"capture", "--gain", "40.5"}, "'40.5' is not a whole number"},
    {"GainNegative", {"capture", "--gain=-1"}, "a gain must lie from 0 to 100, not -1"},
    {"OneOfThreeGainsPastTheRange", {"capture", "--gain", "10,20,101"}, "a gain must lie from 0 to 100, not 101"},
    {"CountFraction", {"capture", "--count", "1.5"}, "'1.5' is not a whole number"},
    {"CountNegative", {"capture", "--count=-3"}, "the frame count must lie from 1 to 1000000, not -3"},
    {"CountPastLongLong", {"capture", "--count", "99999999999999999999"}, "is not a whole number"},
    {"DurationInfinite", {"capture", "--duration", "inf"}, "'inf' is not a whole number"},
    {"VBlankPastTheRegister", {"capture", "--vblank", "65511"}, "the vertical blanking must lie from 0 to 65510"},
    {"WindowFraction", {"capture", "--roi", "0,0,10.5,10"}, "'10.5' is not a whole number"},
    {"PulseNotANumber", {"guide", "--direction", "1", "--ms", "nan"}, "'nan' is not a whole number"},
    {"PulseNegative", {"guide", "--direction", "1", "--x-ms=-5"}, "a pulse length must lie from 0 to"},
    {"PulsePastTheLibrary", {"guide", "--direction", "1", "--y-ms", "214748365"}, "a pulse length must lie from 0 to"},
    {"DirectionFraction", {"guide", "--direction", "0.5", "--ms", "5"}, "'0.5' is not a whole number"},
    {"GuideWithoutPulseOrStop", {"guide"}, "--stop"},
    {"GuidePulseWithoutDirection", {"guide", "--ms", "100"}, "needs --direction"},
    {"GuideStopOnUnknownAxis", {"guide", "--stop", "z"}, "x, y or both"},
    {"GuideDirectionOver16Bits", {"guide", "--direction", "0x10000", "--ms", "5"}, "--direction"},
    {"NoCommand", {}, "subcommand is required"},
    {"UnknownCommand", {"focus"}, "focus"},
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// BadInput. Without it, a failure would describe the case as a dump of the struct's bytes instead
// of its name.
void PrintTo(const BadInput &c, std::ostream *out) { *out << c.name; }

// Carries only the parameter type. The single tests further down use the suite name BadInput
// instead, because googletest doesn't let plain TESTs share a suite with tests built on another
// fixture class.
class BadInputTest : public testing::TestWithParam<BadInput> {};

// Each case runs the tool once, in a scratch folder of its own, and checks the status and both
// output streams. The window cases probe the sensor's edges: "0,0,2048,1537" ends one row below
// the 1536 there are, and "2000,0,100,100" would reach column 2100 of 2048.
TEST_P(BadInputTest, EndsWithStatusTwoAndSaysWhy) {
    ScratchFolder folder;
    // Two cases need this file: "a-file" exists but is no folder, and "a-file/frames" asks for a
    // folder beneath a file. The stream is a temporary, destroyed at the end of the statement, so
    // the file is written and closed before the tool starts.
    std::ofstream(folder.path() / "a-file") << "not a folder\n";
    const ToolResult result = runTool(GetParam().arguments, folder);
    EXPECT_EQ(result.exitStatus, 2) << result.err;
    // A match anywhere in standard error is enough, so the text around the fragment may change
    // freely. Rewording the fragment itself in the tool means changing its row in the table too.
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    // A capture prints the name of each file it writes on standard output, so an empty stream also
    // shows that no frame was saved. This matters most for the cases with --simulate, where a
    // camera is there to deliver one.
    EXPECT_EQ(result.out, "");
}

// The last argument names each test after its case instead of its index, as in
// Tool/BadInputTest.EndsWithStatusTwoAndSaysWhy/NoFrames, so a single case can be picked with a
// filter and stays the same when rows are added above it.
INSTANTIATE_TEST_SUITE_P(Tool, BadInputTest, testing::ValuesIn(BAD_INPUTS),
                         [](const testing::TestParamInfo<BadInput> &info) { return std::string(info.param.name); });

// The argument has the NAME=VALUE shape that MalformedSimFault in the table lacks, so it must be
// refused for its name, and the message has to quote that name.
TEST(BadInput, UnknownSimulatedFaultIsRejectedBeforeTheCameraOpens) {
    ScratchFolder folder;
    const ToolResult result = runTool({"capture", "--simulate", "--sim-fault", "no_such_fault=1"}, folder);
    EXPECT_EQ(result.exitStatus, 2) << result.err;
    EXPECT_NE(result.err.find("no fault named 'no_such_fault'"), std::string::npos) << result.err;
}

TEST(BadInput, AnUnknownOrOutOfRangeRigSettingIsRejectedBeforeTheCameraOpens) {
    ScratchFolder folder;
    // The first setting fails on its name, the second on its value. Both are well formed, unlike
    // the --sim-rig-set cases in the table, and the check below asks only that the message names
    // the option.
    for (const char *setting : {"no_such_setting=1", "pointing_dec=91"}) {
        const ToolResult result = runTool({"capture", "--simulate", "--sim-rig-set", setting}, folder);
        EXPECT_EQ(result.exitStatus, 2) << result.err;
        EXPECT_NE(result.err.find("--sim-rig-set"), std::string::npos) << result.err;
    }
}

TEST(BadInput, RejectedCaptureWritesNothing) {
    ScratchFolder folder;
    // With --simulate there is a camera to capture from, so if binning 4 got through, files could
    // appear in the output folder. The test doesn't create "out" itself: whatever lies in it would
    // come from the tool.
    const ToolResult result = runTool({"capture", "--simulate", "--bin", "4", "--output", "out"}, folder);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_TRUE(folder.entries("out").empty());
}

TEST(Help, ListsTheCommandsWithExamples) {
    ScratchFolder folder;
    // Help that was asked for is a success: status 0 and the text on standard output, whereas
    // running without a command ends with status 2 and a message on standard error.
    const ToolResult top = runTool({"--help"}, folder);
    EXPECT_EQ(top.exitStatus, 0);
    for (const char *text : {"info", "capture", "guide", "Examples:", "korvelux capture --simulate"})
        EXPECT_NE(top.out.find(text), std::string::npos) << text;
    const ToolResult capture = runTool({"capture", "--help"}, folder);
    EXPECT_EQ(capture.exitStatus, 0);
    for (const char *text : {"--exposure", "--roi", "--bin", "--gain", "--vblank", "--format", "--colour", "--output",
                             "--simulate", "--sim-speed", "Examples:"})
        EXPECT_NE(capture.out.find(text), std::string::npos) << text;
    // Everything before the first newline. If there is none, find gives npos and substr returns
    // the whole text.
    const std::string firstLine = capture.out.substr(0, capture.out.find('\n'));
    // The search is case-sensitive: "FITS", "PNG" and "SER" must stand in capitals, unlike the
    // lower-case values that --format takes.
    for (const char *format : {"FITS", "PNG", "raw", "SER"})
        EXPECT_NE(firstLine.find(format), std::string::npos) << format << " in: " << firstLine;
}

} // namespace
} // namespace korvelux::tool::test
