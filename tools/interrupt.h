// interrupt.h: notices Ctrl-C, so a capture can abort its frame and clean up instead of dying mid-write.
#pragma once

namespace korvelux::tool {

// Installs the SIGINT handler. A second Ctrl-C ends the process at once, for
// when the cleanup itself hangs.
void watchForInterrupt();
bool interrupted();

} // namespace korvelux::tool
