// py_camera.h: korvelux.Camera, the camera session for Python: settings, frames, cancel, guide pulses.
#pragma once

#include "korvelux/client/simulation.h"

#include "frame_stream.h"
#include "korvelux/client/camera.h"

#include <pybind11/pybind11.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvelux::python {

// Every call that waits for the camera runs without the interpreter lock; the client layer's Camera serialises
// what must be, so any Python thread may use one Camera.
class PyCamera {
  public:
    PyCamera(bool simulate, const client::SimulationOptions &simulation, const std::optional<std::string> &libraryPath);
    ~PyCamera();
    PyCamera(const PyCamera &) = delete;
    PyCamera &operator=(const PyCamera &) = delete;

    client::Camera &camera() { return *camera_; }
    const std::shared_ptr<client::Camera> &sharedCamera() const { return camera_; }
    client::SimulatedCamera &simulator() const;

    // Reads the settings, changes them and applies them as one step (two threads changing different settings
    // both take effect). Without the interpreter lock.
    void changeSettings(const std::function<void(client::Settings &)> &change);

    // A stream whose frames cancel() and close() also end.
    std::shared_ptr<FrameStream> startFrames(std::optional<std::uint64_t> count,
                                             std::optional<std::chrono::milliseconds> timeout);
    // Without the interpreter lock, as the two that follow.
    void cancel();
    void close();

  private:
    std::vector<std::shared_ptr<FrameStream>> liveStreams();

    std::shared_ptr<client::Library> library_;
    std::shared_ptr<client::Camera> camera_;
    std::mutex settingsMutex_;
    std::mutex streamsMutex_;
    std::vector<std::weak_ptr<FrameStream>> streams_;
};

void bindCamera(pybind11::module_ &module);

} // namespace korvelux::python
