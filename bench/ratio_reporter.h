// ratio_reporter.h: console output plus a closing table of each routine's time against memcpy's.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace korvelux::bench {

// Benchmarks come in pairs named "<routine>" and "memcpy <routine>". The
// reporter prints the usual console lines and, at the end, one row per
// routine: the CPU time of its fastest repetition, memcpy's, and their ratio.
// CPU time of the fastest run is the least disturbed figure on a shared
// machine, where wall time also counts the time other processes ran.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Plain text: the table is meant to be pasted.
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override;
    void Finalize() override;

  private:
    std::vector<std::string> order_;
    std::map<std::string, double> fastestMs_;
};

inline const std::string MEMCPY_PREFIX = "memcpy ";

} // namespace korvelux::bench
