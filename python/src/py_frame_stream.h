// py_frame_stream.h: korvelux.FrameStream, the iterator frames() returns, on the camera session's frame stream.
#pragma once

#include "korvelux/client/frame_stream.h"

#include <pybind11/pybind11.h>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace korvelux::python {

// Stopping the stream when the iterator goes keeps a loop left by break or an exception from leaving exposures
// behind. Ending it ends only its own exposures: another thread's capture() goes on.
class PyFrameStream {
  public:
    // timeout: each frame's, from the call that waits for it.
    PyFrameStream(std::shared_ptr<client::FrameStream> stream, std::optional<std::chrono::milliseconds> timeout);
    ~PyFrameStream();
    PyFrameStream(PyFrameStream &&) = default;
    PyFrameStream &operator=(PyFrameStream &&) = default;

    pybind11::object next();
    void close();
    std::string describe() const;

  private:
    std::shared_ptr<client::FrameStream> stream_;
    std::optional<std::chrono::milliseconds> timeout_;
    pid_t process_ = 0;
    bool failureRaised_ = false;
    std::uint64_t handedOver_ = 0;
};

void bindFrameStream(pybind11::module_ &module);

} // namespace korvelux::python
