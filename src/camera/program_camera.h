// program_camera.h: sending the requested settings to the camera, and how that went.
#pragma once

namespace korvelux {

enum class ProgramOutcome {
    NoDevice,  // no camera open: nothing happened
    Unchanged, // the camera already holds these settings: nothing was sent
    Sent,      // the camera took the new block
    Failed,    // the block did not reach the camera: it keeps its old one
};

// Sends the requested settings when they differ from those the camera holds;
// a non-zero settle adds a second's wait after sending. A block that did not
// reach the camera is not taken as applied, so the next call sends it again.
ProgramOutcome programCamera(int settle);

} // namespace korvelux
