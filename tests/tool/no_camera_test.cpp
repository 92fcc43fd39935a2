// no_camera_test.cpp: without a camera, or without a library, the tool says so and ends with status 1.
#include "tool_process.h"

#include <gtest/gtest.h>

namespace korvelux::tool::test {
namespace {

// The machines the tests run on have no camera attached.
TEST(NoCamera, InfoWithTheCameraLibrarySaysNoCameraFound) {
    if (!cameraLibraryBuilt()) GTEST_SKIP() << "libkorvelux (libusb) is not part of this build";
    ScratchFolder folder;
    const ToolResult result = runTool({"info"}, folder);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("no camera found"), std::string::npos) << result.err;
    EXPECT_NE(result.out.find("camera:           not found"), std::string::npos) << result.out;
}

TEST(NoCamera, CaptureWithTheCameraLibraryWritesNothing) {
    if (!cameraLibraryBuilt()) GTEST_SKIP() << "libkorvelux (libusb) is not part of this build";
    ScratchFolder folder;
    const ToolResult result = runTool({"capture", "--exposure", "10", "--output", "out"}, folder);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("no camera found"), std::string::npos) << result.err;
    EXPECT_TRUE(folder.entries("out").empty());
    EXPECT_EQ(result.out, "");
}

TEST(NoCamera, GuideWithTheCameraLibrarySaysNoCameraFound) {
    if (!cameraLibraryBuilt()) GTEST_SKIP() << "libkorvelux (libusb) is not part of this build";
    ScratchFolder folder;
    const ToolResult result = runTool({"guide", "--stop", "both"}, folder);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("no camera found"), std::string::npos) << result.err;
}

// A copy of the tool away from the build tree finds no library next to it,
// and none on the loader's path either.
TEST(NoLibrary, ToolReportsTheLoaderError) {
    ScratchFolder folder;
    const std::filesystem::path copy = folder.path() / "bin" / "korvelux";
    std::filesystem::create_directories(copy.parent_path());
    std::filesystem::copy_file(toolPath(), copy);
    const ToolResult result = ToolProcess({"info", "--simulate"}, folder, copy.string()).wait();
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("cannot load the simulated camera library libkorvelux-sim.so.0"), std::string::npos)
        << result.err;
    // The loader's own words follow.
    EXPECT_NE(result.err.find("cannot open shared object file"), std::string::npos) << result.err;
}

} // namespace
} // namespace korvelux::tool::test
