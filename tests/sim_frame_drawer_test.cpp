// sim_frame_drawer_test.cpp: frames drawn ahead in bands, on the drawer's threads and by readers that catch up, are
// the bytes of the same frame made in one pass, line after line.
#include "sim/frame_content.h"
#include "sim/frame_drawer.h"
#include "sim/rig_frame.h"
#include "sim/sky.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace korvelux::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Window {
    const char *name;
    std::uint32_t x, y, columns, lines, binning;
};

// Streamed lines of columns image bytes and a little blanking, as the camera reads its window.
SensorReadout readoutOf(const Window &w) {
    SensorReadout r;
    r.binning = w.binning;
    r.gain1 = 20;
    r.gain2 = 24;
    r.gain3 = 28;
    r.windowX = w.x;
    r.windowY = w.y;
    r.streamedColumns = w.columns;
    r.lineLength = w.columns + 26;
    r.frameBytes = r.lineLength * w.lines;
    r.exposureMs = 2000;
    return r;
}

enum class Scene { SeededSky, RedStar, RigStars, RigPlanet };

std::string nameOf(Scene s) {
    switch (s) {
    case Scene::SeededSky:
        return "seeded sky";
    case Scene::RedStar:
        return "red star";
    case Scene::RigStars:
        return "rig, stars";
    case Scene::RigPlanet:
        return "rig, planet";
    }
    return "";
}

// A trailed exposure: the field moved by a pixel and a half across it, so that stars spread over many map rows.
FieldPath trailedPath() {
    FieldPath path;
    path.count = 5;
    for (unsigned i = 0; i < path.count; ++i)
        path.samples[i] = {0.3 * i, -0.35 * i};
    return path;
}

RigExposure rigExposure(bool planet) {
    RigExposure e;
    e.rig.on = 1;
    e.rig.planet = planet ? 1 : 0;
    e.rig.planetDiameter = 300;
    e.seed = 1234;
    e.path = {{0, 0, 0.4}, {0.75, -1.5, 0.35}, {-1.25, 2.5, 0.25}};
    e.sigma = 1.4;
    e.defocus = 3;
    e.stars = seededStars();
    return e;
}

// Every scene's content for a window; each call makes a frame of its own (a rig frame draws into its own map).
std::shared_ptr<FrameContent> contentOf(Scene scene, const Window &w) {
    auto c = std::make_shared<FrameContent>();
    c->readout = readoutOf(w);
    c->frameIndex = 7;
    c->field = trailedPath();
    c->transmission = 0.8;
    c->redStar = scene == Scene::RedStar;
    if (scene == Scene::SeededSky) c->stars = starMapFor(2.0);
    if (scene == Scene::RigStars || scene == Scene::RigPlanet) {
        c->rigOn = true;
        c->rig = std::make_shared<const RigFrame>(rigExposure(scene == Scene::RigPlanet), c->readout, w.lines);
    }
    return c;
}

// The frame made in one pass: every line made ready at once, then every byte in stream order.
Bytes onePass(const FrameContent &c) {
    Bytes out(c.readout.frameBytes);
    prepareStreamLines(c, 0, c.readout.frameBytes / c.readout.lineLength);
    renderStreamBytes(c, 0, out.data(), out.size());
    return out;
}

// The frame as the stream reads it from the drawer: reads of a size that ends inside lines and bands.
Bytes drawnAhead(FrameDrawer &drawer, const FrameContent &c, std::uint64_t readBytes) {
    const std::uint64_t total = c.readout.frameBytes;
    drawer.start(c, total);
    Bytes out(total);
    for (std::uint64_t offset = 0; offset < total; offset += readBytes)
        drawer.copy(offset, out.data() + offset, std::min(readBytes, total - offset));
    drawer.drop();
    return out;
}

const Window WINDOWS[] = {
    {"full width, bin 1", 0, 0, 2048, 150, 1},
    {"full width, bin 2", 0, 0, 1024, 151, 2}, // an odd number of lines: the last band ends on an odd line
    {"off-centre, odd first row, bin 1", 900, 601, 300, 97, 1},
    {"off-centre, odd first row, bin 2", 420, 333, 200, 45, 2},
    {"across the sensor's centre, bin 2", 824, 668, 200, 100, 2}, // where the planet stands
    {"a few lines", 1000, 760, 64, 3, 1},
};

TEST(SimFrameDrawer, BandsDrawnAheadOnAnyThreadAreTheFrameMadeInOnePass) {
    // Three threads of its own, and none (the reader draws every band).
    FrameDrawer threaded(3), readerOnly(0);
    for (const Scene scene : {Scene::SeededSky, Scene::RedStar, Scene::RigStars, Scene::RigPlanet})
        for (const Window &w : WINDOWS) {
            SCOPED_TRACE(nameOf(scene) + ", " + w.name);
            const Bytes expected = onePass(*contentOf(scene, w));
            EXPECT_EQ(drawnAhead(threaded, *contentOf(scene, w), 7777), expected);
            EXPECT_EQ(drawnAhead(readerOnly, *contentOf(scene, w), 100003), expected);
        }
}

TEST(SimFrameDrawer, AFrameDroppedOrADrawerEndedWhileItDrawsLeavesNothingBehind) {
    const Window big{"full", 0, 0, 2048, 600, 1}, small{"small", 512, 384, 640, 120, 2};
    FrameDrawer drawer(2);
    const Bytes expected = onePass(*contentOf(Scene::RigStars, small));
    for (int round = 0; round < 5; ++round) {
        const auto dropped = contentOf(Scene::RigStars, big);
        drawer.start(*dropped, readoutOf(big).frameBytes);
        Bytes first(1000);
        drawer.copy(0, first.data(), first.size());
        // The next frame takes over at once, in the buffer the bigger one left.
        EXPECT_EQ(drawnAhead(drawer, *contentOf(Scene::RigStars, small), 65536), expected);
    }
    // A drawer that goes while its threads draw (a library unloaded mid-frame) waits for their bands, and none
    // draws into a frame that has gone.
    for (int round = 0; round < 3; ++round) {
        const auto content = contentOf(Scene::RigStars, big);
        FrameDrawer leaving(3);
        leaving.start(*content, readoutOf(big).frameBytes);
    }
    // With no frame being drawn, or past its end, a read gets blanking rather than another frame's bytes.
    drawer.drop();
    Bytes none(100, 0);
    drawer.copy(0, none.data(), none.size());
    EXPECT_EQ(none, Bytes(100, BLANKING_BYTE));
}

} // namespace
} // namespace korvelux::sim
