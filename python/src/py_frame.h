// py_frame.h: korvelux.Frame, a captured frame whose pixels numpy arrays share without a copy.
#pragma once

#include "korvelux/client/frame.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <memory>

namespace korvelux::python {

class PyFrame {
  public:
    explicit PyFrame(std::shared_ptr<const client::Frame> frame) : frame_(std::move(frame)) {}

    const client::Frame &frame() const { return *frame_; }
    // The mosaic as a read-only (height, width) uint8 array on the frame's own pixels; the array keeps them alive.
    // The same array each time.
    pybind11::array data();
    // Colour reconstructed by the driver's colour rule, as a new (height, width, 3) RGB array.
    pybind11::array colour() const;

  private:
    std::shared_ptr<const client::Frame> frame_;
    pybind11::object data_;
};

void bindFrame(pybind11::module_ &module);

} // namespace korvelux::python
