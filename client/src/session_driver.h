// session_driver.h: the driver calls that open, program and close the camera for the session.
#pragma once

#include "entry_points.h"
#include "frame_semaphore.h"
#include "korvelux/client/settings.h"

namespace korvelux::client {

// Opens the camera and registers the frame semaphore. Throws Error(NoCamera) or Error(FirmwareRejected).
void openDriver(const EntryPoints &e, FrameSemaphore &semaphore);
void closeDriver(const EntryPoints &e);
// Records the settings in the driver, with the aligned window that encloses the one asked; the next ProgramCamera or
// exposure sends them.
void recordSettings(const EntryPoints &e, const Settings &settings);
// Records the settings in the driver, with the aligned window that encloses the one asked, and programs the camera
// (the driver sends a block only when something changed, and then waits for the camera to settle).
void programSettings(const EntryPoints &e, const Settings &settings);

} // namespace korvelux::client
