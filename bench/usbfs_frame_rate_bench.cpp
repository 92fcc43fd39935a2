// usbfs_frame_rate_bench.cpp: the frame loop through libkorvelux on libusb, the camera on an emulated USB bus.
//
// The library, its libusb backend and the kernel's usbfs interface are the
// real ones; only the device behind usbfs is the simulated camera, answered
// by umockdev. Run it under umockdev-wrapper, which the bus needs.
#include "frame_loop.h"

#include "fixtures/emulated_bus.h"
#include "sim/sim_camera.h"
#include "sim/sim_clock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using namespace korvelux;

sim::SensorReadout lastReadout() {
    const auto block = sim::camera().lastBlock();
    return block ? sim::decodeBlock(*block) : sim::SensorReadout{};
}

constexpr bench::CameraControls ON_EMULATED_BUS{
    "libusb through usbfs, simulated camera on an emulated bus",
    [] { usbfs::EmulatedBus::instance().plug(true); },
    [](double factor) { sim::simClock().setScale(factor); },
    [] { sim::setFault(sim::Fault::TestPattern, 1); },
    lastReadout,
};

} // namespace

int main(int argc, char **argv) {
    // Each frame crosses the emulated bus in chunks: a shorter run by default.
    bench::FrameLoopOptions defaults;
    defaults.frames = 200;
    int exitCode = 0;
    const auto options = bench::parseFrameLoopOptions(
        argc, argv,
        "ThreadedExposure loops through libkorvelux on libusb, its simulated camera on the usbfs harness's emulated "
        "bus (run under umockdev-wrapper), each window against the rate its sensor timing allows.",
        defaults, exitCode);
    if (!options) return exitCode;
    // The bus must exist before libusb first looks at it.
    usbfs::EmulatedBus &bus = usbfs::EmulatedBus::instance();
    const char *preload = std::getenv("LD_PRELOAD");
    if (preload == nullptr || std::strstr(preload, "libumockdev-preload") == nullptr) {
        std::fprintf(stderr, "run under umockdev-wrapper: the emulated bus needs its preload library\n");
        return 2;
    }
    bus.useFrameStream(true);
    const int result = bench::runFrameLoops(ON_EMULATED_BUS, *options);
    bus.stopWatching();
    return result;
}
