// progress_display.h: the one-line progress of a capture on a terminal: which frame, and how long its exposure still
// runs.
#pragma once

#include <cstdio>

namespace korvelux::tool {

class ProgressDisplay {
  public:
    // Shows nothing unless enabled (standard error is a terminal), so that
    // redirected output stays one file name per line.
    ProgressDisplay(std::FILE *stream, bool enabled);
    ~ProgressDisplay();

    // A count of 0: a run for a time, of no known length.
    void frameStarted(unsigned frame, unsigned count);
    // Milliseconds of exposure still to run; 0 or less shows the read-out.
    void exposureLeft(double milliseconds);
    // Takes the line away before other output is printed.
    void clear();

  private:
    std::FILE *stream_;
    bool enabled_;
    bool lineShown_ = false;
    unsigned frame_ = 0;
    unsigned count_ = 0;
};

} // namespace korvelux::tool
