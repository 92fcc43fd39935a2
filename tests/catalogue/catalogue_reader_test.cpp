// catalogue_reader_test.cpp: index files read through the reader module found beside the driver library, and what
// a reading says when the file or the module is not there.
#include "index_file_writer.h"
#include "scratch_folder.h"

#include "korvelux/catalogue/catalogue_sky.h"
#include "korvelux/client/library.h"
#include "korvelux/client/simulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace korvelux::catalogue {
namespace {

using test::CatalogueStar;
namespace fs = std::filesystem;

double separationArcsec(double ra1, double dec1, double ra2, double dec2) {
    const double r = M_PI / 180;
    const double c =
        std::sin(dec1 * r) * std::sin(dec2 * r) + std::cos(dec1 * r) * std::cos(dec2 * r) * std::cos((ra1 - ra2) * r);
    return std::acos(std::clamp(c, -1.0, 1.0)) / r * 3600;
}

std::string errorOf(const client::Library &library, const std::string &path) {
    try {
        readCatalogueStars(library, path);
    } catch (const std::runtime_error &e) {
        return e.what();
    }
    return "(no error)";
}

TEST(CatalogueReader, StarsOfAnIndexFileComeBackThroughTheModuleBesideTheLibrary) {
    // Both poles, both sides of RA 0, the equator, the southern sky; bright and faint.
    const std::vector<CatalogueStar> stars = {{0.0, 90.0, 1.5f},    {180.0, -90.0, 12.25f}, {0.001, 0.0, 6.0f},
                                              {359.999, 0.0, 7.0f}, {83.8, -5.4, 9.75f},    {201.3, -43.0, 3.0f}};
    const test::ScratchFolder scratch;
    const std::string file = (scratch.path() / "index.fits").string();
    test::writeIndexFile(file, stars);

    const auto library = client::Library::load(client::LibraryKind::Simulated);
    EXPECT_EQ(fs::path(library->folder()), fs::canonical(SIM_LIBRARY_DIR));
    EXPECT_EQ(fs::path(readerModulePath(*library)), fs::canonical(SIM_LIBRARY_DIR) / "korvelux/korvelux-catalogue.so");

    const std::vector<SkyStar> read = readCatalogueStars(*library, file);
    ASSERT_EQ(read.size(), stars.size());
    for (std::size_t i = 0; i < stars.size(); ++i) {
        SCOPED_TRACE("star " + std::to_string(i));
        EXPECT_LT(separationArcsec(read[i].ra, read[i].dec, stars[i].ra, stars[i].dec), 0.01)
            << read[i].ra << ", " << read[i].dec;
        EXPECT_GE(read[i].ra, 0.0);
        EXPECT_LT(read[i].ra, 360.0);
        EXPECT_EQ(read[i].magnitude, stars[i].magnitude);
    }

    // The front ends' road: the rig asked for, the file named.
    client::SimulationOptions rig;
    rig.rig = true;
    EXPECT_EQ(applyCatalogueSky(*library, rig, file), stars.size());
    EXPECT_EQ(applyCatalogueSky(*library, client::SimulationOptions{}, file), 0u) << "the rig was not asked for";
}

TEST(CatalogueReader, AFileThatIsNoIndexFileIsNamedInTheError) {
    const test::ScratchFolder scratch;
    const std::string text = (scratch.path() / "notes.txt").string();
    std::ofstream(text) << "not a FITS file\n";
    const std::string image = (scratch.path() / "empty.fits").string();
    test::writeIndexFile(image, {});
    // An index file of no stars is an index file: it reads as none.
    const auto library = client::Library::load(client::LibraryKind::Simulated);
    EXPECT_TRUE(readCatalogueStars(*library, image).empty());

    const struct {
        std::string path, said;
    } cases[] = {{text, text + ": cannot open"}, {(scratch.path() / "none.fits").string(), "none.fits: cannot open"}};
    for (const auto &c : cases) {
        const std::string message = errorOf(*library, c.path);
        EXPECT_NE(message.find(c.said), std::string::npos) << message;
    }
}

TEST(CatalogueReader, AMissingReaderModuleIsNamedWithThePackageThatHoldsIt) {
    // A copy of the simulated camera's library in a folder of its own, with no reader beside it.
    const test::ScratchFolder scratch;
    fs::create_directories(scratch.path() / "lib");
    const fs::path copy = scratch.path() / "lib" / client::libraryFileName(client::LibraryKind::Simulated);
    fs::copy_file(fs::path(SIM_LIBRARY_DIR) / client::libraryFileName(client::LibraryKind::Simulated), copy);
    const auto library = client::Library::loadFrom(client::LibraryKind::Simulated, copy.string());
    EXPECT_EQ(fs::path(library->folder()), fs::canonical(scratch.path() / "lib"));

    const std::string index = (scratch.path() / "index.fits").string();
    test::writeIndexFile(index, {{10.0, 20.0, 5.0f}});
    const std::string message = errorOf(*library, index);
    EXPECT_NE(message.find("cannot load the catalogue reader " +
                           (fs::canonical(scratch.path() / "lib") / "korvelux/korvelux-catalogue.so").string()),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("libkorvelux-sim0"), std::string::npos) << message;
}

} // namespace
} // namespace korvelux::catalogue
