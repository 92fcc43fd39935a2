// py_frame_stream.h: korvelux.FrameStream, the iterator frames() returns.
#pragma once

#include "frame_stream.h"

#include <pybind11/pybind11.h>

#include <memory>

namespace korvelux::python {

// Stopping the stream when the iterator goes keeps a loop left by break or an exception from leaving a capture
// thread behind.
class PyFrameStream {
  public:
    explicit PyFrameStream(std::shared_ptr<FrameStream> stream) : stream_(std::move(stream)) {}
    ~PyFrameStream();
    PyFrameStream(PyFrameStream &&) = default;
    PyFrameStream &operator=(PyFrameStream &&) = default;

    pybind11::object next();
    void close();

  private:
    std::shared_ptr<FrameStream> stream_;
};

void bindFrameStream(pybind11::module_ &module);

} // namespace korvelux::python
