// frame_rate_bench.cpp: the frame loop on the simulated camera in the same process.
#include "frame_loop.h"

#include "korvelux/catalogue/catalogue_sky.h"
#include "korvelux/catalogue/index_stars.h"
#include "korvelux/sim.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <vector>

namespace {

using namespace korvelux;

// The stack array gives decodeBlock its own copy of the 64 bytes, filled anew on each call.
sim::SensorReadout lastReadout() {
    std::array<std::uint8_t, 64> block{};
    ksim_last_block(block.data());
    return sim::decodeBlock(block);
}

// Lambdas without captures convert to the plain function pointers CameraControls holds, so none of
// these can carry state of its own.
constexpr bench::CameraControls IN_PROCESS{
    "simulated camera in process",
    [] { ksim_reset(1); },
    [](double factor) { ksim_set_time_scale(factor); },
    [] { ksim_set_fault("test_pattern", 1); },
    lastReadout,
};

// The simulated rig with everything on: the catalogue sky at a pointing in Orion, seeing, the mount's errors, the
// sensor's defects. The rig outlives ksim_reset, so it is set once.
void rigScene() {
    ksim_set_rig(nullptr, 0);
    ksim_set_rig("on", 1);
    ksim_set_rig("pointing_ra", 83.8);
    ksim_set_rig("pointing_dec", -5.4);
    if (const auto file = catalogue::defaultCatalogue()) {
        static const std::vector<catalogue::IndexStar> stars = catalogue::readIndexStars(*file);
        std::vector<ksim_star> sky;
        sky.reserve(stars.size());
        for (const auto &s : stars)
            sky.push_back({s.ra, s.dec, s.magnitude});
        ksim_set_sky(sky.data(), static_cast<unsigned>(sky.size()));
    } else {
        std::cerr << "no Tycho-2 index file installed: the rig draws the seeded field\n";
    }
}

constexpr bench::CameraControls IN_PROCESS_RIG{
    "simulated camera in process, in the rig (catalogue sky, seeing, mount, sensor defects)",
    [] { ksim_reset(1); },
    [](double factor) { ksim_set_time_scale(factor); },
    rigScene,
    lastReadout,
};

// The still, seeded star field of the simulated camera without its rig: what the rig's cost compares with.
constexpr bench::CameraControls IN_PROCESS_SKY{
    "simulated camera in process, seeded star field (no rig)",
    [] { ksim_reset(1); },
    [](double factor) { ksim_set_time_scale(factor); },
    [] { ksim_set_rig(nullptr, 0); },
    lastReadout,
};

} // namespace

int main(int argc, char **argv) {
    // --rig, ours: the rest are the frame loop's.
    bool rig = false, sky = false;
    std::vector<char *> args;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strcmp(argv[i], "--rig") == 0)
            rig = true;
        else if (i > 0 && std::strcmp(argv[i], "--sky") == 0)
            sky = true;
        else
            args.push_back(argv[i]);
    }
    int exitCode = 0;
    const auto options = bench::parseFrameLoopOptions(
        static_cast<int>(args.size()), args.data(),
        "ThreadedExposure loops on the simulated camera in this process, each window against the rate its sensor "
        "timing allows: frames per second, CPU share, frames lost, allocations per frame. The scene is the test "
        "pattern; --sky: the seeded star field; --rig: the camera in the simulated rig, with the catalogue sky, "
        "seeing, the mount's errors and the sensor's defects on (gaps are counted by the test pattern alone).",
        {}, exitCode);
    if (!options) return exitCode;
    return bench::runFrameLoops(rig ? IN_PROCESS_RIG : sky ? IN_PROCESS_SKY : IN_PROCESS, *options);
}
