// frame_writer_test.cpp: the writer thread writes every frame in order, waits rather than drop, and stops at a failure.
#include "frame_writer.h"
#include "tool_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace korvelux::tool {
namespace {

using test::ScratchFolder;

CapturedFrame rawFrame(unsigned number, std::uint8_t value) {
    CapturedFrame frame;
    frame.raw = ImageBuffer{4, 2, 1, client::PixelBytes(8, value)};
    frame.info.frameNumber = number;
    return frame;
}

TEST(FrameWriter, WritesEveryFrameInOrderThroughAQueueShorterThanTheRun) {
    ScratchFolder folder;
    CaptureOptions options;
    options.formats = {OutputFormat::Raw};
    options.outputDir = folder.path().string();
    std::ostringstream paths;
    constexpr unsigned FRAMES = 20;
    {
        // A queue of one: each submit beyond it waits for the writer.
        FrameWriter writer(options, paths, 1);
        for (unsigned n = 1; n <= FRAMES; ++n)
            ASSERT_TRUE(writer.submit(rawFrame(n, static_cast<std::uint8_t>(n))));
        EXPECT_EQ(writer.finish(), std::nullopt);
    }
    std::istringstream listed(paths.str());
    std::string path;
    unsigned n = 0;
    while (std::getline(listed, path)) {
        ++n;
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "_%03u.raw", n);
        EXPECT_TRUE(path.ends_with(suffix)) << path;
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(bytes, std::string(8, static_cast<char>(n))) << path;
    }
    EXPECT_EQ(n, FRAMES);
}

TEST(FrameWriter, AFailedWriteStopsTheQueueAndIsReported) {
    ScratchFolder folder;
    CaptureOptions options;
    options.formats = {OutputFormat::Raw};
    options.outputDir = (folder.path() / "missing").string(); // nothing can be created there
    std::ostringstream paths;
    FrameWriter writer(options, paths, 2);
    bool refused = false;
    // The first write fails; a later submit is refused rather than left waiting.
    for (unsigned n = 1; n <= 50 && !refused; ++n)
        refused = !writer.submit(rawFrame(n, 1));
    const auto failure = writer.finish();
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find("missing"), std::string::npos) << *failure;
    EXPECT_EQ(paths.str(), "");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "missing"));
}

} // namespace
} // namespace korvelux::tool
