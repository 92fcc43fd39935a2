// frame_rate_bench.cpp: the frame loop on the simulated camera in the same process.
#include "frame_loop.h"

#include "korvelux/sim.h"

#include <array>
#include <cstdint>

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

} // namespace

int main(int argc, char **argv) {
    const auto options = bench::parseFrameLoopOptions(argc, argv, {});
    if (!options) return 2;
    return bench::runFrameLoops(IN_PROCESS, *options);
}
