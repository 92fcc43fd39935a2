// local_image_file_test.cpp: the names of locally saved images and the whole-or-nothing write.
#include "korvelux/formats/whole_file.h"
#include "local_image_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace korvelux::indi {
namespace {

namespace fs = std::filesystem;
using formats::saveWholeFile;

// Clearing first keeps files of an earlier run from shifting the next index or the count of
// entries a test checks; remove_all does not mind a folder that is not there yet.
fs::path freshFolder(const std::string &name) {
    const fs::path folder = fs::path(KORVELUX_INDI_TEST_WORK_DIR) / "local_image_file" / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string contents(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(LocalImageFile, NamesTheNextIndexAfterTheFilesOfThePrefix) {
    struct Case {
        std::vector<std::string> existing;
        std::string prefix;
        std::string expected;
    };
    // The second case expects one past the highest index of the prefix: 001 and 007 give 008,
    // neither the gap at 002 nor the count of files, and other_020 does not count since its prefix
    // differs.
    const std::vector<Case> cases = {
        {{}, "IMAGE_XXX", "IMAGE_001.fits"},
        {{"IMAGE_001.fits", "IMAGE_007.fits", "other_020.fits"}, "IMAGE_XXX", "IMAGE_008.fits"},
        {{"IMAGE_001.fits"}, "IMAGE", "IMAGE.fits"}, // no placeholder: the same name each time
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.prefix + " after " + std::to_string(c.existing.size()) + " files");
        // A folder for each case (names0, names1, names2), so the files of one case cannot raise
        // the index of the next.
        const fs::path folder = freshFolder("names" + std::to_string(n++));
        for (const auto &name : c.existing)
            std::ofstream(folder / name) << "x";
        std::string error;
        const auto path = nextImagePath(folder.string(), c.prefix, "fits", std::chrono::system_clock::now(), error);
        ASSERT_TRUE(path.has_value()) << error;
        EXPECT_EQ(*path, (folder / c.expected).string());
    }
}

TEST(LocalImageFile, CreatesAMissingFolder) {
    // freshFolder makes only "missing"; both levels below it are left for nextImagePath to create.
    const fs::path folder = freshFolder("missing") / "night" / "one";
    std::string error;
    const auto path = nextImagePath(folder.string(), "IMAGE_XXX", "fits", std::chrono::system_clock::now(), error);
    ASSERT_TRUE(path.has_value()) << error;
    EXPECT_TRUE(fs::is_directory(folder));
}

TEST(LocalImageFile, SavesWholeOverAnEarlierFileAndLeavesNothingElse) {
    const fs::path folder = freshFolder("whole");
    const fs::path path = folder / "IMAGE.fits";
    // Longer than the new bytes, so that writing over it in place without truncating would leave a
    // tail that the comparison of contents catches.
    std::ofstream(path) << "an earlier, longer image";
    const std::string bytes = "new";
    EXPECT_EQ(saveWholeFile(path.string(), bytes.data(), bytes.size()), std::nullopt);
    EXPECT_EQ(contents(path), "new");
    // One entry is the image itself; a temporary file left beside it would make two.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST(LocalImageFile, AFailedSaveSaysWhyAndLeavesTheEarlierFile) {
    const fs::path folder = freshFolder("failed");
    // A folder standing where the file should go: the rename cannot replace it.
    fs::create_directories(folder / "IMAGE.fits" / "inside");
    const std::string bytes = "new";
    const auto reason = saveWholeFile((folder / "IMAGE.fits").string(), bytes.data(), bytes.size());
    ASSERT_TRUE(reason.has_value());
    // EISDIR is the error rename gives when a plain file would replace a folder.
    EXPECT_EQ(*reason, std::strerror(EISDIR));
    // The iterator does not descend, so the one entry is the folder IMAGE.fits and "inside" is not
    // counted.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "no hidden file left";
}

} // namespace
} // namespace korvelux::indi
