// server_catalogue_test.cpp: the simulated rig's catalogue sky in the server, which reads index files through the
// reader module beside the driver library and links no FITS library itself.
#include "index_file_writer.h"
#include "scratch_folder.h"
#include "server_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace korvelux::alpaca::test {
namespace {

using korvelux::test::CatalogueStar;

// A still rig: no mount errors, no sensor defects, the noise seeded, so the file's stars are all the light there is.
std::vector<std::string> catalogueServer(const std::string &file, const std::string &pointing) {
    std::vector<std::string> arguments = {"--simulate", "--bind",
                                          "127.0.0.1",  "--port",
                                          "0",          "--discovery-port",
                                          "0",          "--sim-speed",
                                          "20",         "--sim-catalogue",
                                          file,         "--sim-pointing",
                                          pointing,     "--sim-periodic-error",
                                          "0",          "--sim-seed",
                                          "1"};
    for (const char *still : {"drift_ra=0", "drift_dec=0", "hot_pixels=0", "dark_current=0"}) {
        arguments.push_back("--sim-rig-set");
        arguments.push_back(still);
    }
    return arguments;
}

struct Brightest {
    int x = 0, y = 0;
    int above = 0; // ADU above the frame's median
};

// The whole sensor at binning 2, and its brightest pixel.
Brightest brightestOfAFrame(ServerProcess &server) {
    AlpacaClient client(server.port());
    EXPECT_EQ(client.put("connected", "Connected=true")["ErrorNumber"], 0);
    client.put("binx", "BinX=2");
    client.put("numx", "NumX=1024");
    client.put("numy", "NumY=768");
    EXPECT_EQ(client.put("startexposure", "Duration=0.5&Light=true")["ErrorNumber"], 0);
    EXPECT_TRUE(client.waitForImage()) << server.output();
    const auto bytes = client.raw("GET", "/api/v1/camera/0/imagearray", {}, {{"Accept", "application/imagebytes"}});
    Brightest b;
    if (!bytes || bytes->body.size() != 44u + 1024u * 768u) {
        ADD_FAILURE() << "no whole-sensor image";
        return b;
    }
    // ImageBytes holds columns one after the other.
    std::vector<std::uint8_t> pixels(bytes->body.begin() + 44, bytes->body.end());
    const auto peak = std::max_element(pixels.begin(), pixels.end());
    const auto at = static_cast<std::size_t>(peak - pixels.begin());
    b.x = static_cast<int>(at / 768);
    b.y = static_cast<int>(at % 768);
    const int top = *peak;
    std::nth_element(pixels.begin(), pixels.begin() + static_cast<long>(pixels.size() / 2), pixels.end());
    b.above = top - pixels[pixels.size() / 2];
    return b;
}

TEST(ServerCatalogueSky, TheCataloguesStarIsDrawnAtThePointingAndNowhereElse) {
    const korvelux::test::ScratchFolder scratch;
    const std::string file = (scratch.path() / "one-star.fits").string();
    korvelux::test::writeIndexFile(file, {{150.0, 20.0, 7.0f}});

    const struct {
        const char *name, *pointing;
        bool starInField;
    } cases[] = {{"at the star", "150,20", true}, {"a degree north of it", "150,21", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ServerProcess server(catalogueServer(file, c.pointing));
        const Brightest b = brightestOfAFrame(server);
        if (c.starInField) {
            // The pointing lands at the sensor's centre, binned pixel (512, 384); the seeing moves it a little.
            EXPECT_GT(b.above, 150) << server.output();
            EXPECT_LE(std::abs(b.x - 512), 6) << b.x << ", " << b.y;
            EXPECT_LE(std::abs(b.y - 384), 6) << b.x << ", " << b.y;
        } else {
            // The noise of a binned frame reaches some 40 ADU above the median in one pixel of its 786,432; a
            // star of the seeded field, or this one, several times that.
            EXPECT_LT(b.above, 100) << "light at " << b.x << ", " << b.y;
        }
    }
}

TEST(ServerCatalogueSky, AFileThatIsNoIndexFileEndsTheServerWithItsName) {
    const korvelux::test::ScratchFolder scratch;
    const std::string file = (scratch.path() / "notes.fits").string();
    std::FILE *f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("not a FITS file\n", f);
    std::fclose(f);
    std::string output;
    EXPECT_EQ(runServerToExit(catalogueServer(file, "150,20"), &output), 1);
    EXPECT_NE(output.find("catalogue sky: " + file + ": cannot open"), std::string::npos) << output;
}

} // namespace
} // namespace korvelux::alpaca::test
