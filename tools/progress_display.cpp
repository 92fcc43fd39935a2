// progress_display.cpp: rewrites one terminal line in place.
#include "progress_display.h"

namespace korvelux::tool {

ProgressDisplay::ProgressDisplay(std::FILE *stream, bool enabled) : stream_(stream), enabled_(enabled) {}

// The stream must still be open here, since clearing may write to it.
ProgressDisplay::~ProgressDisplay() { clear(); }

// Prints nothing itself; the numbers appear at the next exposureLeft().
void ProgressDisplay::frameStarted(unsigned frame, unsigned count) {
    frame_ = frame;
    count_ = count;
}

void ProgressDisplay::exposureLeft(double milliseconds) {
    if (!enabled_) return;
    // A run for a time has no count to show.
    char frame[48];
    if (count_ == 0)
        std::snprintf(frame, sizeof frame, "frame %u", frame_);
    else
        std::snprintf(frame, sizeof frame, "frame %u of %u", frame_, count_);
    // Return to column one and erase, so a shorter text leaves no remnants; 2500 ms shows as 2.5
    // s.
    if (milliseconds > 0)
        std::fprintf(stream_, "\r\033[K%s: %.1f s of exposure left", frame, milliseconds / 1000.0);
    else
        std::fprintf(stream_, "\r\033[K%s: reading out", frame);
    // With no newline written, a buffered stream could hold the text back.
    std::fflush(stream_);
    lineShown_ = true;
}

void ProgressDisplay::clear() {
    // Makes repeated calls harmless, including the destructor's after an explicit clear().
    if (!enabled_ || !lineShown_) return;
    std::fputs("\r\033[K", stream_);
    std::fflush(stream_);
    lineShown_ = false;
}

} // namespace korvelux::tool
