// camera_connection.h: opening the camera with its checks and defaults, asking for it, and closing it.
#pragma once

namespace korvelux {

// Closes whatever is open, then opens the first camera, checks its firmware
// version, and programs the default settings. True when a camera is open.
bool openConnection();

// Opens the first camera, without the version check or the defaults, unless
// one is open already.
void openWithoutChecks();

// True when a camera could be opened: the open camera answers, or, with none
// open, a camera opens (and is closed again).
bool cameraPresent();

// Ends an exposure in progress, releases the device and clears the
// identification word.
void closeConnection();

} // namespace korvelux
