// auto_guide_test.cpp: `korvelux guide --auto` run as a program: it guides the simulated camera, prints each step,
// writes a PHD2 guide log, and ends cleanly on Ctrl-C with its pulses stopped.
#include "tool_process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace korvelux::tool::test {
namespace {

#ifdef KORVELUX_TOOL_GUIDER

// Waits until the tool has printed text, at most limit; true when it has.
bool waitForOutput(const ToolProcess &tool, const std::string &text, std::chrono::seconds limit) {
    // The limit runs on the steady clock, so a change of the system time can neither cut the wait
    // short nor stretch it. Only the text ends the loop early: a tool that exits without printing
    // it uses up the whole limit.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (tool.outputSoFar().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // polling the child's output file
    }
    return false;
}

TEST(AutoGuide, GuidesPrintsEachCorrectionWritesTheLogAndEndsOnCtrlC) {
    ScratchFolder folder;
    // Port 0 lets the system pick a free port, so runs side by side don't compete for one; the
    // check of the server's line below therefore stops at the colon.
    ToolProcess tool({"guide", "--auto", "--simulate", "--sim-speed", "40", "--exposure", "500", "--roi",
                      "512,384,1024,768", "--guide", "--port", "0", "--pixel-scale", "1.5", "--log", "guide.txt"},
                     folder);
    // At 40 times real time, 90 seconds cover an hour of camera time (90 x 40 = 3600 s).
    // Interrupting before this point could end the run before the guiding lines checked below
    // exist.
    ASSERT_TRUE(waitForOutput(tool, "settled after", std::chrono::seconds(90))) << tool.outputSoFar();
    tool.sendInterrupt();
    const ToolResult result = tool.wait();
    // 128 plus 2, the number of SIGINT.
    EXPECT_EQ(result.exitStatus, 130) << result.err;
    EXPECT_NE(result.out.find("PHD2 event server on 127.0.0.1:"), std::string::npos);
    EXPECT_NE(result.out.find("calibration complete"), std::string::npos);
    EXPECT_NE(result.out.find("frame 1: RA "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\")"), std::string::npos) << "distances in arc-seconds too";
    EXPECT_NE(result.out.find("guide pulses ended"), std::string::npos) << result.out;

    std::ifstream log(folder.path() / "guide.txt");
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("Calibration Begins at"), std::string::npos);
    EXPECT_NE(text.str().find("Direction,Step,dx,dy,x,y,Dist"), std::string::npos);
    EXPECT_NE(text.str().find("Guiding Begins at"), std::string::npos);
    EXPECT_NE(text.str().find("Frame,Time,mount,dx,dy,RARawDistance,DECRawDistance"), std::string::npos);
    // The newline ties the match to the start of a line, so a row such as "21,..." can't pass for
    // frame 1.
    EXPECT_NE(text.str().find("\n1,"), std::string::npos) << "a line for the first guide frame";
}

struct BadAutoGuide {
    const char *name;
    std::vector<std::string> arguments;
    int exitStatus;
    const char *message;
};

TEST(AutoGuide, RefusesOptionsItCannotHonour) {
    // Status 2 marks an option refused as given, such as port 70000, past the largest possible
    // 65535. The last case gets as far as trying to listen, hence status 1.
    const std::vector<BadAutoGuide> cases = {
        {"pulseOptions", {"guide", "--auto", "--simulate", "--direction", "1", "--ms", "100"}, 2, "own pulses"},
        {"badDecMode", {"guide", "--auto", "--simulate", "--dec-mode", "Up"}, 2, "dec-mode"},
        {"badPort", {"guide", "--auto", "--simulate", "--port", "70000"}, 2, "port"},
        {"notAnAddress", {"guide", "--auto", "--simulate", "--bind", "example.org", "--port", "0"}, 1, "cannot listen"},
    };
    for (const BadAutoGuide &c : cases) {
        ScratchFolder folder;
        const ToolResult result = runTool(c.arguments, folder);
        EXPECT_EQ(result.exitStatus, c.exitStatus) << c.name << ": " << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << ": " << result.err;
    }
}

#endif

} // namespace
} // namespace korvelux::tool::test
