// camera_session.h: loading the driver for a command, and the camera kept open for the length of one command.
#pragma once

#include "library_binding.h"
#include "tool_options.h"

namespace korvelux::tool {

// Loads the real or the simulated library and applies the simulation options.
// On failure prints why and returns the exit status to end with.
std::optional<ExitStatus> loadDriver(const SimulationOptions &simulation, KorveluxLibrary &library);

// Opens the camera on construction through openUSB, closes it (closeUSB) when
// it goes, also on an error or interrupt path.
class CameraSession {
  public:
    explicit CameraSession(const KorveluxApi &api);
    ~CameraSession();
    CameraSession(const CameraSession &) = delete;
    CameraSession &operator=(const CameraSession &) = delete;

    // False after printing why the camera could not be opened.
    bool isOpen() const { return open_; }
    void close();

  private:
    const KorveluxApi &api_;
    bool open_ = false;
};

} // namespace korvelux::tool
