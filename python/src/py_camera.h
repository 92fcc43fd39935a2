// py_camera.h: korvelux.Camera, the camera session for Python: settings, frames, cancel, guide pulses.
#pragma once

#include "korvelux/client/simulation.h"

#include "korvelux/client/camera.h"

#include <pybind11/pybind11.h>

#include <sys/types.h>

#include <atomic>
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

    // Error(NotOpen) in a process forked from the one that opened the camera.
    client::Camera &camera();
    client::SimulatedCamera &simulator();
    bool forked() const;

    // Reads the settings, changes them and applies them as one step (two threads changing different settings
    // both take effect); the frames of running streams take them from the next one started. Without the
    // interpreter lock.
    void changeSettings(const std::function<void(client::Settings &)> &change);

    // A stream of the current settings, every frame handed over (the camera waits for a slow consumer); close()
    // ends it. Without the interpreter lock, as the two that follow.
    std::shared_ptr<client::FrameStream> startFrames(std::optional<std::uint64_t> count);
    // Every exposure of the camera, streams' included: each raises Cancelled.
    void cancel();
    void close();

    std::string describe();

  private:
    std::vector<std::shared_ptr<client::FrameStream>> liveStreams();

    std::shared_ptr<client::Library> library_;
    std::shared_ptr<client::Camera> camera_;
    pid_t process_ = 0;
    std::atomic<bool> closed_{false};
    std::mutex settingsMutex_;
    std::mutex streamsMutex_;
    std::vector<std::weak_ptr<client::FrameStream>> streams_;
};

void bindCamera(pybind11::module_ &module);

} // namespace korvelux::python
