// driver_session.h: the driver library for one command, and the camera kept open for its length, with the tool's
// messages when either cannot be had.
#pragma once

#include "korvelux/client/camera.h"
#include "korvelux/client/error.h"
#include "korvelux/client/library.h"
#include "tool_options.h"

#include <memory>
#include <optional>
#include <string>

namespace korvelux::tool {

// Loads the real or the simulated library and applies the simulation options. On failure prints why and returns
// nothing with the exit status to end with in failure.
std::shared_ptr<client::Library> loadDriver(const SimulationOptions &simulation, ExitStatus &failure);

// Why a camera could not be opened.
struct OpenFailure {
    client::ErrorKind kind = client::ErrorKind::NoCamera;
    std::string message;
};

// Opens the camera (closed when the returned object goes, also on an error or interrupt path); null after
// printing why it could not be opened, which also lands in failure when given. A signal while the camera
// opens ends the process.
std::unique_ptr<client::Camera> openCamera(const std::shared_ptr<client::Library> &library,
                                           OpenFailure *failure = nullptr);

} // namespace korvelux::tool
