// ratio_reporter.h: console output plus closing tables: each routine against memcpy, and our colour against its peers.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace korvelux::bench {

// What a routine is measured against: the memcpy benchmark of its output
// bytes, and the ratio it should stay within (0: none set).
struct Comparison {
    std::string memcpyName;
    double goal = 0;
};

// A routine compared with a peer's: "ours" should run at least `goal` times
// faster than "peer".
struct PeerComparison {
    std::string ours, peer;
    double goal = 0;
};

// The reporter prints the usual console lines and, at the end, one row per
// routine: the CPU time of its fastest repetition, memcpy's of the same
// bytes, their ratio and the goal; then each peer comparison as a speed-up.
// CPU time of the fastest run is the least disturbed figure on a shared
// machine, where wall time also counts the time other processes ran.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Plain text: the tables are meant to be pasted. baseline heads the column of the routine each is compared
    // with (memcpy of its output, or another routine's name for a program that compares with one).
    explicit RatioReporter(std::string baseline = "memcpy ms")
        : ConsoleReporter(OO_Tabular), baseline_(std::move(baseline)) {}

    void compare(const std::string &routine, Comparison c) { comparisons_[routine] = std::move(c); }
    void compareWithPeer(PeerComparison c) { peers_.push_back(std::move(c)); }

    void ReportRuns(const std::vector<Run> &runs) override;
    void Finalize() override;

  private:
    std::string baseline_;
    std::vector<std::string> order_;
    std::map<std::string, double> fastestMs_;
    std::map<std::string, Comparison> comparisons_;
    std::vector<PeerComparison> peers_;
};

inline const std::string MEMCPY_PREFIX = "memcpy ";

} // namespace korvelux::bench
