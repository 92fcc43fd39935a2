// output_files_test.cpp: frame files appear only complete, never replace an earlier file, and vanish when abandoned.
#include "output_files.h"
#include "tool_process.h"

#include <gtest/gtest.h>

#include <fstream>

namespace korvelux::tool {
namespace {

using test::ScratchFolder;

// Checks how output files come into being: a pending file is written under a temporary name, then
// either committed under its final name or removed with its object. The other tests cover the
// preparation of the output folder and the refusal to create a file over an existing one. The
// helper below closes its stream before it returns, so a commit or a read that follows sees the
// whole text.
void writeText(const std::string &path, const std::string &text) { std::ofstream(path) << text; }
std::string readText(const std::filesystem::path &path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PendingFile, IsHiddenUntilCommittedThenHasItsName) {
    ScratchFolder folder;
    const std::string dir = folder.path().string();
    PendingFile file(dir, ".fits");
    writeText(file.temporaryPath(), "frame");
    // The listing includes hidden entries, so the temporary file counts; its leading dot is what
    // hides it.
    EXPECT_EQ(folder.entries("").size(), 1u);
    EXPECT_EQ(folder.entries("")[0].front(), '.');
    std::string error;
    // The caller passes only the stem; the extension given to the constructor is added to it.
    const auto path = file.commit("korvelux_20261215_052728_001", error);
    ASSERT_TRUE(path) << error;
    EXPECT_EQ(folder.entries(""), std::vector<std::string>{"korvelux_20261215_052728_001.fits"});
    EXPECT_EQ(readText(*path), "frame");
}

TEST(PendingFile, NeverReplacesAnExistingFile) {
    ScratchFolder folder;
    const std::string dir = folder.path().string();
    writeText(dir + "/frame.png", "earlier");
    // With the plain name and _2 both taken, the search for a free name has to go on to _3.
    writeText(dir + "/frame_2.png", "earlier too");
    PendingFile file(dir, ".png");
    writeText(file.temporaryPath(), "later");
    std::string error;
    const auto path = file.commit("frame", error);
    ASSERT_TRUE(path) << error;
    EXPECT_EQ(std::filesystem::path(*path).filename(), "frame_3.png");
    EXPECT_EQ(readText(folder.path() / "frame.png"), "earlier");
    EXPECT_EQ(readText(folder.path() / "frame_2.png"), "earlier too");
}

TEST(PendingFile, AbandonedFileIsRemoved) {
    ScratchFolder folder;
    {
        // The inner scope ends the object's life without a commit, while the scratch folder still
        // exists to be listed.
        PendingFile file(folder.path().string(), ".raw");
        writeText(file.temporaryPath(), "half a frame");
    }
    EXPECT_TRUE(folder.entries("").empty());
}

TEST(OutputFolder, IsCreatedWhenMissingAndLeftEmpty) {
    ScratchFolder folder;
    // Two levels are missing here, so the parent folder has to be created as well.
    const std::string target = (folder.path() / "night" / "m42").string();
    // No value means success; otherwise the result holds the message for the user.
    EXPECT_EQ(prepareOutputFolder(target), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_directory(target));
    EXPECT_TRUE(folder.entries("night/m42").empty());
}

TEST(OutputFolder, AFileInTheWayIsRefused) {
    ScratchFolder folder;
    writeText((folder.path() / "plain").string(), "x");
    const auto problem = prepareOutputFolder((folder.path() / "plain").string());
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find("is not a folder"), std::string::npos) << *problem;
}

TEST(CreateNewFile, RefusesAnExistingPath) {
    ScratchFolder folder;
    const std::string path = (folder.path() / "taken").string();
    writeText(path, "keep");
    std::string error;
    EXPECT_FALSE(createNewFile(path, error));
    // A refusal that had already truncated the file would show here as an empty text.
    EXPECT_EQ(readText(path), "keep");
}

} // namespace
} // namespace korvelux::tool
