// test_groups.h: the groups of checks the Windows test program runs, one per command-line mode.
#pragma once

#include "entry_points.h"

namespace wintest {

// Every entry point by name and by ordinal; simulator: the DLL is korvelux-sim.dll.
void checkExports(const Driver &d, bool simulator);
// The entry points that answer without a camera, and openUSB with none present.
void checkNoCamera(const Driver &d);
// Output formats, colour reconstruction and binning on hand-worked frames.
void checkImageRoutines(const Driver &d);
// Settings reach the simulated camera as the register blocks worked out by hand.
void checkSimulatedSettings(const Driver &d);
// A camera with the wrong firmware version is refused; a bare one gets its firmware.
void checkSimulatedMismatch(const Driver &d);
// Frames taken end to end from the simulated camera, blocking and threaded.
void checkSimulatedFrames(const Driver &d);

} // namespace wintest
