// setting_values.h: Python values of the camera's settings, read into the client layer's types and written back.
#pragma once

#include "korvelux/client/settings.h"

#include <pybind11/pybind11.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>

namespace korvelux::python {

// A whole number the camera's settings hold (0 to 2^32 - 1). Not a whole number: TypeError; negative or larger:
// InvalidSetting. The client layer checks the camera's own limits.
unsigned wholeSetting(pybind11::handle value, const std::string &name);

// One percentage for all three colour gains, or three (red, green, blue).
std::array<unsigned, 3> gainSetting(pybind11::handle value);
pybind11::tuple gainTuple(const std::array<unsigned, 3> &gain);

// (x, y, width, height) in unbinned sensor pixels; None: the whole sensor.
client::Window windowSetting(pybind11::handle value);
pybind11::tuple windowTuple(const client::Window &window);

// Seconds as a caller gives a time-out; None: no time-out of the caller's.
std::optional<std::chrono::milliseconds> timeoutSetting(const std::optional<double> &seconds);

} // namespace korvelux::python
