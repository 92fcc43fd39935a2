// stream_rate_table.h: the library's own frame loop, the session's capture() loop and its frame stream, side by side
// in one process for every window of the frame-rate benchmark.
#pragma once

#include "korvelux/client/settings.h"

namespace korvelux::bench {

struct RateTableOptions {
    unsigned frames = 200;
    double timeScale = 1.0;
    bool testPattern = false;
    unsigned rounds = 1; // each window's three loops, this many times in turn; the best of each is shown
};

// Prints the table; 0 when every loop ran.
int printRateTable(const RateTableOptions &options);

// The library's own loop alone for one window, for a host in another process (bench/python_frames_bench.py) to set
// its loop beside: prints "frames/s sensor-limited frames/s"; 0 when it ran.
int printLibraryRate(const client::Window &window, unsigned binning, const RateTableOptions &options);

} // namespace korvelux::bench
