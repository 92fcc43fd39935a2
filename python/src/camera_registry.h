// camera_registry.h: the driver libraries the module has loaded, and the one open camera each may have.
#pragma once

#include "korvelux/client/camera.h"
#include "korvelux/client/library.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace korvelux::python {

// Loads the library once for the process (the driver keeps its camera's state for the library's life, and a
// module is never unloaded): the simulated or the real one, or the file at `path`.
std::shared_ptr<client::Library> driverLibrary(bool simulated, const std::optional<std::string> &path);

// Opens the library's camera. The driver has one camera per library and process: a second open while the first
// is open would take over its handles, so it throws Error instead. prepare runs just before the camera opens, once
// no other camera is open on the library (to set up the simulated camera).
std::shared_ptr<client::Camera> openCamera(const std::shared_ptr<client::Library> &library,
                                           const std::function<void(client::Library &)> &prepare = {});

// Cancels and closes every camera still open, for the interpreter's exit: the driver's threads end before the
// process does.
void closeAllCameras();

} // namespace korvelux::python
