// stream_rate_table.h: the library's own frame loop, the session's capture() loop and its frame stream, side by side
// in one process for every window of the frame-rate benchmark.
#pragma once

namespace korvelux::bench {

struct RateTableOptions {
    unsigned frames = 200;
    double timeScale = 1.0;
    bool testPattern = false;
    unsigned rounds = 1; // each window's three loops, this many times in turn; the best of each is shown
};

// Prints the table; 0 when every loop ran.
int printRateTable(const RateTableOptions &options);

} // namespace korvelux::bench
