// image_writers_test.cpp: FITS and PNG files as other software reads them back.
#include "frame_image.h"
#include "image_files.h"
#include "korvelux/formats/fits_file.h"
#include "korvelux/formats/png_file.h"
#include "tool_process.h"

#include <png.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace korvelux::tool {
namespace {

using namespace std::chrono;
using test::ScratchFolder;

// Shared by the FITS tests that follow. The three gains are equal, so a single GAIN of 40 is the
// expected keyword, and the 1500 ms exposure must come back as an EXPTIME of 1.5 seconds.
imaging::FrameFacts sampleInfo() {
    imaging::FrameFacts facts;
    facts.exposureMs = 1500;
    facts.binning = 2;
    facts.gainPercent = {40, 40, 40};
    facts.sequence = 3;
    // The odd 7 ms shows that the fraction survives with its leading zeros: DATE-OBS has to end in
    // 28.007, not 28 or 28.7.
    facts.startUtc = system_clock::time_point(seconds(1797312448)) + milliseconds(7);
    return facts;
}

// Taking an ImageView lets a test pass an ImageBuffer directly, even a temporary one, which lives
// until the call has returned.
bool writeFits(const std::string &path, const imaging::ImageView &image, const imaging::FrameFacts &facts,
               std::string &error) {
    return formats::writeFitsFile(path, image, facts, error);
}

TEST(FitsWriter, MonoFrameIsEightBitWithTheKeywordsAstronomySoftwareReads) {
    ScratchFolder folder;
    // 3 x 2 with distinct values, top row first.
    const ImageBuffer image{3, 2, 1, {1, 2, 3, 4, 5, 6}, client::ColourLayout::Interleaved, client::CfaPattern::BGGR};
    const std::string path = (folder.path() / "mono.fits").string();
    std::string error;
    ASSERT_TRUE(writeFits(path, image, sampleInfo(), error)) << error;

    const test::FitsContents fits = test::readFits(path);
    ASSERT_EQ(fits.status, 0);
    EXPECT_EQ(fits.bitpix, 8);
    EXPECT_EQ(fits.axes, (std::vector<long>{3, 2}));
    // File order equals memory order, which is what TOP-DOWN declares. Written bottom row first,
    // the bytes would be 4, 5, 6, 1, 2, 3 and the BGGR cell would read as GRBG.
    EXPECT_EQ(fits.pixels, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
    const std::pair<const char *, const char *> expected[] = {
        {"INSTRUME", "korvelux"},
        {"DATE-OBS", "2026-12-15T05:27:28.007"},
        {"XBINNING", "2"},
        {"YBINNING", "2"},
        {"GAIN", "40"},
        {"FRAME", "Light"},
        {"IMAGETYP", "Light Frame"},
        {"ROWORDER", "TOP-DOWN"},
        {"BAYERPAT", "BGGR"},
        {"XBAYROFF", "0"},
        {"YBAYROFF", "0"},
    };
    for (const auto &[key, value] : expected)
        EXPECT_EQ(fits.keywords.at(key), value) << key;
    // Compared as a number, so the test does not depend on how the writer formats a floating-point
    // value.
    EXPECT_DOUBLE_EQ(std::stod(fits.keywords.at("EXPTIME")), 1.5);
}

TEST(FitsWriter, ColourFrameIsACubeOfRedGreenBluePlanesWithoutMosaicKeywords) {
    ScratchFolder folder;
    const imaging::FrameFacts info = sampleInfo();
    // Two pixels: (R 10, G 20, B 30) and (R 11, G 21, B 31).
    const ImageBuffer image{2, 1, 3, {10, 20, 30, 11, 21, 31}};
    const std::string path = (folder.path() / "colour.fits").string();
    std::string error;
    ASSERT_TRUE(writeFits(path, image, info, error)) << error;

    const test::FitsContents fits = test::readFits(path);
    ASSERT_EQ(fits.status, 0);
    EXPECT_EQ(fits.bitpix, 8);
    EXPECT_EQ(fits.axes, (std::vector<long>{2, 1, 3}));
    // Interleaved samples are regrouped by plane: channel c of pixel x moves from 3x + c to 2c +
    // x. The second pixel's green, 21, goes from index 4 to index 3.
    EXPECT_EQ(fits.pixels, (std::vector<std::uint8_t>{10, 11, 20, 21, 30, 31}));
    EXPECT_EQ(fits.keywords.count("BAYERPAT"), 0u);
    EXPECT_EQ(fits.keywords.count("XBAYROFF"), 0u);
}

TEST(FitsWriter, FolderNameIsNotReadAsCfitsioSyntax) {
    ScratchFolder folder;
    // CFITSIO's extended file names give square brackets a meaning, such as selecting an
    // extension, so a path handed over unescaped would not name this folder.
    const std::filesystem::path odd = folder.path() / "run[1]";
    std::filesystem::create_directories(odd);
    const std::string path = (odd / "frame.fits").string();
    std::string error;
    ASSERT_TRUE(writeFits(path, ImageBuffer{1, 1, 1, {9}}, sampleInfo(), error)) << error;
    // Asks the file system rather than readFits, so the reader's own handling of brackets cannot
    // affect the result.
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(FitsWriter, RefusesToReplaceAFile) {
    ScratchFolder folder;
    const std::string path = (folder.path() / "frame.fits").string();
    std::string error;
    ASSERT_TRUE(writeFits(path, ImageBuffer{1, 1, 1, {9}}, sampleInfo(), error)) << error;
    EXPECT_FALSE(writeFits(path, ImageBuffer{1, 1, 1, {7}}, sampleInfo(), error));
    // The second write carried 7, so reading 9 proves the first file's pixels survived the
    // refusal.
    EXPECT_EQ(test::readFits(path).pixels, std::vector<std::uint8_t>{9});
}

TEST(PngWriter, GreyAndColourDecodeToTheSamePixels) {
    ScratchFolder folder;
    const ImageBuffer grey{3, 2, 1, {0, 50, 100, 150, 200, 255}};
    const ImageBuffer colour{2, 1, 3, {10, 20, 30, 11, 21, 31}};
    const std::pair<const ImageBuffer *, int> cases[] = {{&grey, PNG_COLOR_TYPE_GRAY}, {&colour, PNG_COLOR_TYPE_RGB}};
    for (const auto &[image, colourType] : cases) {
        // The colour type in the name, 0 for grey and 2 for RGB, gives each case its own file.
        const std::string path = (folder.path() / ("frame" + std::to_string(colourType) + ".png")).string();
        std::string error;
        ASSERT_TRUE(formats::writePng(path, *image, error)) << error;
        const test::PngContents png = test::readPng(path);
        ASSERT_TRUE(png.ok);
        EXPECT_EQ(png.width, image->width);
        EXPECT_EQ(png.height, image->height);
        EXPECT_EQ(png.bitDepth, 8);
        EXPECT_EQ(png.colourType, colourType);
        // Also fails on a length mismatch; both images hold six samples, 3 x 2 x 1 and 2 x 1 x 3.
        EXPECT_TRUE(std::ranges::equal(png.pixels, image->pixels));
    }
}

} // namespace
} // namespace korvelux::tool
