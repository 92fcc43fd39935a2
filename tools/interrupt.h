// interrupt.h: notices Ctrl-C, SIGTERM and SIGHUP, so a capture can abort its frame and clean up instead of dying
// mid-write.
#pragma once

namespace korvelux::tool {

// Takes SIGINT, SIGTERM and SIGHUP on a thread of its own; call it before any other thread starts. The first one
// counts: a second one during the clean-up is ignored, so the partial files still go and the exit status is the first
// signal's (the clean-up is bounded: the frame in progress is cancelled within a second). SIGPIPE is ignored, so a
// closed standard output is a write error.
void watchForInterrupt();
bool interrupted();
// The exit status of a run ended by a signal: 128 plus its number (130 for
// Ctrl-C), as a shell reports it; 0 when none came.
int interruptStatus();

} // namespace korvelux::tool
