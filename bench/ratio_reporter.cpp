// ratio_reporter.cpp: collects the fastest time of each benchmark and prints routine against memcpy.
#include "ratio_reporter.h"

#include <algorithm>
#include <cstdio>

namespace korvelux::bench {

namespace {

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

void RatioReporter::ReportRuns(const std::vector<Run> &runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
        if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
        const std::string &name = run.run_name.function_name;
        const double ms = toMilliseconds(run.GetAdjustedCPUTime(), run.time_unit);
        const auto found = fastestMs_.find(name);
        if (found == fastestMs_.end()) {
            fastestMs_.emplace(name, ms);
            if (name.rfind(MEMCPY_PREFIX, 0) != 0) order_.push_back(name);
        } else {
            found->second = std::min(found->second, ms);
        }
    }
}

void RatioReporter::Finalize() {
    ConsoleReporter::Finalize();
    std::FILE *out = stdout;
    std::fprintf(out, "\n%-36s %10s %10s %7s\n", "routine", "ms", "memcpy ms", "ratio");
    for (const std::string &name : order_) {
        const double ms = fastestMs_[name];
        const auto memcpyRun = fastestMs_.find(MEMCPY_PREFIX + name);
        if (memcpyRun == fastestMs_.end()) {
            std::fprintf(out, "%-36s %10.3f %10s %7s\n", name.c_str(), ms, "-", "-");
            continue;
        }
        std::fprintf(out, "%-36s %10.3f %10.3f %7.2f\n", name.c_str(), ms, memcpyRun->second, ms / memcpyRun->second);
    }
    std::fflush(out);
}

} // namespace korvelux::bench
