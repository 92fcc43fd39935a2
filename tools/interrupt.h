// interrupt.h: notices Ctrl-C, SIGTERM and SIGHUP, so a capture can abort its frame and clean up instead of dying
// mid-write.
#pragma once

namespace korvelux::tool {

// Installs the handler for SIGINT, SIGTERM and SIGHUP. A second signal ends
// the process at once, for when the cleanup itself hangs.
void watchForInterrupt();
bool interrupted();
// The exit status of a run ended by a signal: 128 plus its number (130 for
// Ctrl-C), as a shell reports it; 0 when none came.
int interruptStatus();

} // namespace korvelux::tool
