// setting_values.h: Python values of the camera's settings, read into the client layer's types and written back.
#pragma once

#include "korvelux/client/settings.h"

#include <pybind11/pybind11.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace korvelux::python {

// What a whole-number setting may be, for the message when a value is outside what it can hold at all.
struct WholeRange {
    std::uint64_t least = 0;
    std::uint64_t most = 0;
    const char *unit = ""; // " ms", " percent"; empty for a count
};

// A whole number as Python's int or numpy's integers give it (anything operator.index takes). A bool, a float or
// any other type: TypeError. A number outside 0 to 2^32 - 1 (what the setting's type holds): InvalidSetting naming
// the setting's range; within it, the client layer checks the camera's own limits.
unsigned wholeSetting(pybind11::handle value, const std::string &name, const WholeRange &range);
// The same for a count that may exceed 2^32 - 1.
std::uint64_t wholeCount(pybind11::handle value, const std::string &name);

// A simulated fault's value: a whole number, True as 1 (a fault switched on).
long faultValue(pybind11::handle value);

// A real number: Python's int and float, numpy's integers and floats (anything float() takes but a string). A bool
// (Python's or numpy's) is a mistake here, not 1: TypeError.
double realSetting(pybind11::handle value, const std::string &name);

// One percentage for all three colour gains, or three (red, green, blue).
std::array<unsigned, 3> gainSetting(pybind11::handle value);
pybind11::tuple gainTuple(const std::array<unsigned, 3> &gain);

// (x, y, width, height) in unbinned sensor pixels; None: the whole sensor.
client::Window windowSetting(pybind11::handle value);
pybind11::tuple windowTuple(const client::Window &window);

// Seconds as a caller gives a time-out (any real number as realSetting takes it); None: no time-out of the
// caller's.
std::optional<std::chrono::milliseconds> timeoutSetting(pybind11::handle seconds);

// A file's path as Python's file functions take it: str, bytes or os.PathLike (pathlib.Path).
std::string pathSetting(pybind11::handle path, const std::string &name);

// The ranges of the camera's whole-number settings.
inline constexpr WholeRange EXPOSURE_RANGE{0, client::MAX_EXPOSURE_MS, " ms"};
inline constexpr WholeRange GAIN_RANGE{0, client::MAX_GAIN_PERCENT, " percent"};
inline constexpr WholeRange BINNING_RANGE{1, client::MAX_BINNING, ""};
inline constexpr WholeRange VBLANK_RANGE{0, client::MAX_VBLANK_LINES, " lines"};

} // namespace korvelux::python
