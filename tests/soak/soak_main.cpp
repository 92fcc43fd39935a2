// soak_main.cpp: korvelux_soak FRAMES [--seed N] [--time-scale F]: the soak run and its report.
#include "soak_run.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Returns exit status 2 so that main can leave with it directly; 1 stands for a run that failed
// its checks and 0 for one that passed.
int usage() {
    std::fprintf(stderr, "usage: korvelux_soak FRAMES [--seed N] [--time-scale F]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    using namespace korvelux::soak;
    if (argc < 2) return usage();
    SoakOptions options;
    char *end = nullptr;
    options.frames = std::strtoull(argv[1], &end, 10);
    // Parsing stops at the first character that is no digit, so 20x leaves end on the x and is
    // refused; an empty argument parses as 0 and is refused by the second test.
    if (*end != '\0' || options.frames == 0) return usage();
    // Each flag takes one value, so the loop moves in pairs and refuses a last flag that has none.
    for (int i = 2; i < argc; i += 2) {
        if (i + 1 >= argc) return usage();
        const std::string flag = argv[i];
        if (flag == "--seed") {
            options.seed = static_cast<std::uint32_t>(std::strtoul(argv[i + 1], &end, 10));
        } else if (flag == "--time-scale") {
            options.timeScale = std::strtod(argv[i + 1], &end);
            // NaN compares false with both bounds, so only the isfinite test keeps it out.
            if (!std::isfinite(options.timeScale) || options.timeScale < 0.01 || options.timeScale > 10000)
                return usage();
        } else {
            return usage();
        }
        // Both branches leave end where their own parse stopped, so this one test serves either
        // flag.
        if (*end != '\0') return usage();
    }

    const SoakResult r = runSoak(options);
    std::printf("frames %llu, good %llu, with a fault %llu (of which delivered %llu), %.1f s\n",
                static_cast<unsigned long long>(r.frames), static_cast<unsigned long long>(r.goodFrames),
                static_cast<unsigned long long>(r.faults), static_cast<unsigned long long>(r.faultedFramesDelivered),
                r.seconds);
    std::printf("resident memory after warm-up %llu KiB, at the end %llu KiB; descriptors %llu, then %llu\n",
                static_cast<unsigned long long>(r.warmRssKiB), static_cast<unsigned long long>(r.endRssKiB),
                static_cast<unsigned long long>(r.warmDescriptors), static_cast<unsigned long long>(r.endDescriptors));
    if (!r.failure.empty()) {
        std::printf("FAILED: %s\n", r.failure.c_str());
        return 1;
    }
    std::printf("passed\n");
    return 0;
}
