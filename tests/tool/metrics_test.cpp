// metrics_test.cpp: capture --metrics: the line of each frame, its words and numbers, after the frame's files.
#include "metrics_line.h"
#include "tool_process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

namespace korvelux::tool::test {
namespace {

// The words of a metrics line as name -> value; empty when the line is not one.
std::map<std::string, std::string> wordsOf(const std::string &line) {
    std::istringstream in(line);
    std::string word;
    if (!(in >> word) || word != "metrics") return {};
    std::map<std::string, std::string> words;
    while (in >> word) {
        const auto eq = word.find('=');
        if (eq == std::string::npos) return {};
        words[word.substr(0, eq)] = word.substr(eq + 1);
    }
    return words;
}

TEST(MetricsLine, WordsAndNumbersWorkedByHand) {
    analysis::FocusMetrics m;
    m.stars = 12;
    m.hfr = 1.23456;
    m.fwhm = 2.9;
    m.peak = 201;
    m.saturatedPercent = 0.012345;
    m.background = 8.726;
    m.noise = 3.771;
    EXPECT_EQ(metricsLine(7, m), "metrics frame=7 stars=12 hfr=1.235 fwhm=2.900 peak=201 saturated_percent=0.0123 "
                                 "background=8.73 noise=3.77");
    analysis::FocusMetrics none; // no star: the sizes are NaN
    EXPECT_EQ(metricsLine(1, none), "metrics frame=1 stars=0 hfr=nan fwhm=nan peak=0 saturated_percent=0.0000 "
                                    "background=0.00 noise=0.00");
}

// Each frame's file name, then its metrics line, in frame order; the simulated sky has stars of its seeing's size.
TEST(CaptureMetrics, OneLineAfterEachFramesFiles) {
    ScratchFolder folder;
    const ToolResult result =
        runTool({"capture", "--simulate", "--sim-speed", "50", "--exposure", "200", "--count", "3", "--roi",
                 "512,384,1024,768", "--format", "raw", "--metrics", "--output", "out"},
                folder);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const std::vector<std::string> lines = result.outLines();
    ASSERT_EQ(lines.size(), 6u) << result.out;
    for (unsigned frame = 1; frame <= 3; ++frame) {
        SCOPED_TRACE(lines[2 * frame - 1]);
        EXPECT_NE(lines[2 * frame - 2].find(".raw"), std::string::npos);
        auto words = wordsOf(lines[2 * frame - 1]);
        ASSERT_EQ(words.size(), 8u);
        EXPECT_EQ(words["frame"], std::to_string(frame));
        EXPECT_GT(std::stoi(words["stars"]), 3);
        const double hfr = std::stod(words["hfr"]), fwhm = std::stod(words["fwhm"]);
        // In focus the simulated seeing is a Gaussian of 1.3 pixels: HFR 1.53, FWHM 3.06.
        EXPECT_NEAR(hfr, 1.53, 0.3);
        EXPECT_NEAR(fwhm, 3.06, 0.6);
        for (const char *name : {"peak", "saturated_percent", "background", "noise"})
            EXPECT_TRUE(std::isfinite(std::stod(words[name]))) << name;
    }
}

} // namespace
} // namespace korvelux::tool::test
