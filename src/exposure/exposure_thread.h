// exposure_thread.h: the one exposure thread of an open camera, woken for each threaded exposure.
#pragma once

namespace korvelux {

// Has the exposure thread run the claimed exposure, starting the thread first
// if none runs. False when no thread could be started (the exposure is then
// not run, and the caller ends it).
bool runOnExposureThread();

// Ends the exposure thread, if one runs, and returns once it is gone. An
// exposure handed to it before is run first; callers stop it beforehand.
void endExposureThread();

} // namespace korvelux
