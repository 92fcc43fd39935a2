// setting_values.cpp: Python values of the settings: whole numbers, gains, windows and time-outs.
#include "setting_values.h"

#include "errors.h"

#include <cmath>
#include <limits>

namespace korvelux::python {

namespace py = pybind11;

unsigned wholeSetting(py::handle value, const std::string &name) {
    // bool is an int to Python; a setting of True is a mistake, not 1.
    if (!PyLong_Check(value.ptr()) || PyBool_Check(value.ptr()))
        throw py::type_error(name + " must be a whole number, not " +
                             std::string(py::str(value.get_type().attr("__name__"))));
    int overflow = 0;
    const long long number = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow == 0 && number == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow != 0 || number < 0 || number > std::numeric_limits<unsigned>::max())
        throwInvalidSetting(name + " must lie between 0 and " + std::to_string(std::numeric_limits<unsigned>::max()) +
                            ", not " + std::string(py::str(value)));
    return static_cast<unsigned>(number);
}

std::array<unsigned, 3> gainSetting(py::handle value) {
    if (PyLong_Check(value.ptr()) && !PyBool_Check(value.ptr())) {
        const unsigned all = wholeSetting(value, "the gain");
        return {all, all, all};
    }
    if (!py::isinstance<py::sequence>(value) || py::isinstance<py::str>(value))
        throw py::type_error("the gain is one percentage, or three (red, green, blue)");
    const auto items = py::reinterpret_borrow<py::sequence>(value);
    if (items.size() != 3)
        throwInvalidSetting("the gain is one percentage, or three (red, green, blue), not " +
                            std::to_string(items.size()));
    return {wholeSetting(items[0], "the red gain"), wholeSetting(items[1], "the green gain"),
            wholeSetting(items[2], "the blue gain")};
}

py::tuple gainTuple(const std::array<unsigned, 3> &gain) { return py::make_tuple(gain[0], gain[1], gain[2]); }

client::Window windowSetting(py::handle value) {
    if (value.is_none()) return client::Window{};
    if (!py::isinstance<py::sequence>(value) || py::isinstance<py::str>(value))
        throw py::type_error("the window is (x, y, width, height) in unbinned sensor pixels");
    const auto items = py::reinterpret_borrow<py::sequence>(value);
    if (items.size() != 4)
        throwInvalidSetting("the window is (x, y, width, height) in unbinned sensor pixels: four numbers, not " +
                            std::to_string(items.size()));
    return {wholeSetting(items[0], "the window's x"), wholeSetting(items[1], "the window's y"),
            wholeSetting(items[2], "the window's width"), wholeSetting(items[3], "the window's height")};
}

py::tuple windowTuple(const client::Window &w) { return py::make_tuple(w.x, w.y, w.width, w.height); }

std::optional<std::chrono::milliseconds> timeoutSetting(const std::optional<double> &seconds) {
    if (!seconds) return std::nullopt;
    // Beyond a day the session's own budget ends the wait long before.
    constexpr double LONGEST = 86400;
    if (!std::isfinite(*seconds) && *seconds > 0) return std::nullopt;
    if (!(*seconds >= 0))
        throwInvalidSetting("a time-out is a number of seconds from 0, not " + std::to_string(*seconds));
    return std::chrono::milliseconds(static_cast<long long>(std::ceil(std::min(*seconds, LONGEST) * 1000.0)));
}

} // namespace korvelux::python
