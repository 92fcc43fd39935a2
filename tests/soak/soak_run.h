// soak_run.h: many threaded frames at changing settings against the simulated camera, with faults now and then.
#pragma once

#include <cstdint>
#include <string>

namespace korvelux::soak {

struct SoakOptions {
    std::uint64_t frames = 2000;
    std::uint32_t seed = 1;
    double timeScale = 10.0;
    unsigned faultEvery = 50; // on average, one frame in this many meets a fault
};

struct SoakResult {
    std::uint64_t frames = 0;     // frames asked for
    std::uint64_t goodFrames = 0; // delivered and equal to the test pattern
    std::uint64_t faults = 0;     // frames that met a fault
    std::uint64_t faultedFramesDelivered = 0;
    std::uint64_t warmRssKiB = 0, endRssKiB = 0;
    std::uint64_t warmDescriptors = 0, endDescriptors = 0;
    double seconds = 0;
    std::string failure; // empty: every check held
};

// Takes the frames; stops at the first lost good frame, corrupt frame or
// hang. Memory and descriptors are compared between the end of the warm-up
// and the end of the run.
SoakResult runSoak(const SoakOptions &options);

} // namespace korvelux::soak
