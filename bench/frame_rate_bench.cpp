// frame_rate_bench.cpp: the frame loop on the simulated camera in the same process.
#include "frame_loop.h"

#include "korvelux/sim.h"

#include <array>
#include <cstdint>

namespace {

using namespace korvelux;

sim::SensorReadout lastReadout() {
    std::array<std::uint8_t, 64> block{};
    ksim_last_block(block.data());
    return sim::decodeBlock(block);
}

constexpr bench::CameraControls IN_PROCESS{
    "simulated camera in process",
    [] { ksim_reset(1); },
    [](double factor) { ksim_set_time_scale(factor); },
    [] { ksim_set_fault("test_pattern", 1); },
    lastReadout,
};

} // namespace

int main(int argc, char **argv) {
    int exitCode = 0;
    const auto options = bench::parseFrameLoopOptions(
        argc, argv,
        "ThreadedExposure loops on the simulated camera in this process, each window against the rate its sensor "
        "timing allows: frames per second, CPU share, frames lost, allocations per frame.",
        {}, exitCode);
    if (!options) return exitCode;
    return bench::runFrameLoops(IN_PROCESS, *options);
}
