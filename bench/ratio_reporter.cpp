// ratio_reporter.cpp: collects the fastest time of each benchmark and prints the ratio tables.
#include "ratio_reporter.h"

#include <algorithm>
#include <cstdio>

namespace korvelux::bench {

namespace {

// Brings every unit to milliseconds so that times from benchmarks with different units can be
// compared: 1500 in microseconds comes back as 1.5.
double toMilliseconds(double value, benchmark::TimeUnit unit) {
    switch (unit) {
    case benchmark::kNanosecond:
        return value / 1e6;
    case benchmark::kMicrosecond:
        return value / 1e3;
    case benchmark::kMillisecond:
        return value;
    case benchmark::kSecond:
        return value * 1e3;
    }
    return value;
}

} // namespace

// May run many times before Finalize; each call folds its runs into fastestMs_, so the minimum
// spans all repetitions.
void RatioReporter::ReportRuns(const std::vector<Run> &runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
        // Aggregates such as mean or standard deviation are not single timings and would corrupt
        // the minimum; a failed run has no usable time.
        if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
        // The name without arguments is the key, so runs differing only in arguments share one
        // entry.
        const std::string &name = run.run_name.function_name;
        const double ms = toMilliseconds(run.GetAdjustedCPUTime(), run.time_unit);
        const auto found = fastestMs_.find(name);
        if (found == fastestMs_.end()) {
            fastestMs_.emplace(name, ms);
            // Memcpy times stay in the map for lookup but get no row; order_ keeps first-seen
            // order, which the sorted map loses.
            if (name.rfind(MEMCPY_PREFIX, 0) != 0) order_.push_back(name);
        } else {
            found->second = std::min(found->second, ms);
        }
    }
}

void RatioReporter::Finalize() {
    ConsoleReporter::Finalize();
    std::FILE *out = stdout;
    std::fprintf(out, "\n%-44s %9s %10s %7s %7s\n", "routine", "ms", baseline_.c_str(), "ratio", "goal");
    for (const std::string &name : order_) {
        const double ms = fastestMs_[name];
        const auto c = comparisons_.find(name);
        // end() covers both a routine with no comparison and a baseline that did not run; either
        // way the row shows dashes.
        const auto memcpyRun = c == comparisons_.end() ? fastestMs_.end() : fastestMs_.find(c->second.memcpyName);
        if (memcpyRun == fastestMs_.end()) {
            std::fprintf(out, "%-44s %9.3f %10s %7s %7s\n", name.c_str(), ms, "-", "-", "-");
            continue;
        }
        // Lower is better: 3 ms against 2 ms gives 1.50, which meets a goal of 1.5.
        const double ratio = ms / memcpyRun->second;
        char goal[16] = "-";
        if (c->second.goal > 0)
            std::snprintf(goal, sizeof goal, "%s%.1f", ratio <= c->second.goal ? "<=" : "MISS ", c->second.goal);
        std::fprintf(out, "%-44s %9.3f %10.3f %7.2f %7s\n", name.c_str(), ms, memcpyRun->second, ratio, goal);
    }
    bool header = false;
    for (const PeerComparison &p : peers_) {
        const auto ours = fastestMs_.find(p.ours), peer = fastestMs_.find(p.peer);
        // A pair needs both times, so a peer that was not built or not run drops out.
        if (ours == fastestMs_.end() || peer == fastestMs_.end()) continue;
        if (!header) {
            std::fprintf(out, "\n%-44s %-36s %8s %7s\n", "ours", "against", "speed-up", "goal");
            header = true;
        }
        // Inverted from the ratio above, so higher is better: peer 6 ms, ours 2 ms gives 3.00x.
        const double speedUp = peer->second / ours->second;
        char goal[16] = "-";
        if (p.goal > 0) std::snprintf(goal, sizeof goal, "%s%.1f", speedUp >= p.goal ? ">=" : "MISS ", p.goal);
        std::fprintf(out, "%-44s %-36s %7.2fx %7s\n", p.ours.c_str(), p.peer.c_str(), speedUp, goal);
    }
    std::fflush(out);
}

} // namespace korvelux::bench
