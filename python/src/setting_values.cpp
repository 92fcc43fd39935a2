// setting_values.cpp: Python values of the settings: whole and real numbers, gains, windows, time-outs and paths.
#include "setting_values.h"

#include "errors.h"

#include <cmath>
#include <limits>

namespace korvelux::python {

namespace py = pybind11;

namespace {

std::string typeName(py::handle value) { return py::str(value.get_type().attr("__name__")); }

// Python's bool is an int, and numpy's converts to one; a setting of True is a mistake, not 1.
bool isBool(py::handle value) {
    if (PyBool_Check(value.ptr())) return true;
    const py::handle type = value.get_type();
    return py::str(type.attr("__module__")).cast<std::string>() == "numpy" &&
           py::str(type.attr("__name__")).cast<std::string>() == "bool_";
}

// The value as a Python int, by operator.index; TypeError for what is not a whole number.
py::int_ wholeNumber(py::handle value, const std::string &name) {
    if (isBool(value) || PyIndex_Check(value.ptr()) == 0)
        throw py::type_error(name + " must be a whole number, not " + typeName(value));
    PyObject *const number = PyNumber_Index(value.ptr());
    if (number == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::int_>(number);
}

std::string rangeText(const WholeRange &range) {
    return "must lie between " + std::to_string(range.least) + " and " + std::to_string(range.most) + range.unit;
}

} // namespace

unsigned wholeSetting(py::handle value, const std::string &name, const WholeRange &range) {
    const py::int_ number = wholeNumber(value, name);
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    if (overflow == 0 && n == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow != 0 || n < 0 || n > std::numeric_limits<unsigned>::max())
        throwInvalidSetting(name + " " + rangeText(range) + ", not " + std::string(py::str(py::handle(number))));
    return static_cast<unsigned>(n);
}

std::uint64_t wholeCount(py::handle value, const std::string &name) {
    const py::int_ number = wholeNumber(value, name);
    const unsigned long long n = PyLong_AsUnsignedLongLong(number.ptr());
    if (n == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        PyErr_Clear();
        throwInvalidSetting(name + " is a number from 0, not " + std::string(py::str(py::handle(number))));
    }
    return n;
}

long faultValue(py::handle value) {
    if (PyIndex_Check(value.ptr()) == 0) throw py::type_error("the value of a simulated fault is a whole number");
    PyObject *const number = PyNumber_Index(value.ptr());
    if (number == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::int_>(number).cast<long>();
}

double realSetting(py::handle value, const std::string &name) {
    if (isBool(value) || PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()) ||
        (PyIndex_Check(value.ptr()) == 0 && !py::hasattr(value, "__float__")))
        throw py::type_error(name + " must be a number, not " + typeName(value));
    const double number = PyFloat_AsDouble(value.ptr());
    if (number == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return number;
}

std::array<unsigned, 3> gainSetting(py::handle value) {
    // A sequence first: a numpy array of three is also a whole number to operator.index's check (and refused by
    // it).
    if (py::isinstance<py::str>(value) || PySequence_Check(value.ptr()) == 0) {
        if (isBool(value) || PyIndex_Check(value.ptr()) == 0)
            throw py::type_error("the gain is one percentage, or three (red, green, blue)");
        const unsigned all = wholeSetting(value, "the gain", GAIN_RANGE);
        return {all, all, all};
    }
    const auto items = py::reinterpret_borrow<py::sequence>(value);
    if (items.size() != 3)
        throwInvalidSetting("the gain is one percentage, or three (red, green, blue), not " +
                            std::to_string(items.size()));
    return {wholeSetting(items[0], "the red gain", GAIN_RANGE), wholeSetting(items[1], "the green gain", GAIN_RANGE),
            wholeSetting(items[2], "the blue gain", GAIN_RANGE)};
}

py::tuple gainTuple(const std::array<unsigned, 3> &gain) { return py::make_tuple(gain[0], gain[1], gain[2]); }

client::Window windowSetting(py::handle value) {
    if (value.is_none()) return client::Window{};
    // A numpy array of four is a sequence to this test, as a list or tuple is.
    if (py::isinstance<py::str>(value) || PySequence_Check(value.ptr()) == 0)
        throw py::type_error("the window is (x, y, width, height) in unbinned sensor pixels");
    const auto items = py::reinterpret_borrow<py::sequence>(value);
    if (items.size() != 4)
        throwInvalidSetting("the window is (x, y, width, height) in unbinned sensor pixels: four numbers, not " +
                            std::to_string(items.size()));
    return {wholeSetting(items[0], "the window's x", {0, client::SENSOR_WIDTH - 1, ""}),
            wholeSetting(items[1], "the window's y", {0, client::SENSOR_HEIGHT - 1, ""}),
            wholeSetting(items[2], "the window's width", {1, client::SENSOR_WIDTH, ""}),
            wholeSetting(items[3], "the window's height", {1, client::SENSOR_HEIGHT, ""})};
}

py::tuple windowTuple(const client::Window &w) { return py::make_tuple(w.x, w.y, w.width, w.height); }

std::optional<std::chrono::milliseconds> timeoutSetting(py::handle value) {
    if (value.is_none()) return std::nullopt;
    const double seconds = realSetting(value, "a time-out");
    // Beyond a day the session's own budget ends the wait long before.
    constexpr double LONGEST = 86400;
    if (!std::isfinite(seconds) && seconds > 0) return std::nullopt;
    if (!(seconds >= 0))
        throwInvalidSetting("a time-out is a number of seconds from 0, not " + std::to_string(seconds));
    return std::chrono::milliseconds(static_cast<long long>(std::ceil(std::min(seconds, LONGEST) * 1000.0)));
}

std::string pathSetting(py::handle path, const std::string &name) {
    // os.fsencode takes str, bytes and os.PathLike, refuses the rest with a TypeError, and gives the bytes the file
    // system is given (a name that is not UTF-8 included).
    py::object bytes;
    try {
        bytes = py::module_::import("os").attr("fsencode")(path);
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_TypeError)) throw;
        throw py::type_error(name + " must be a path (str, bytes or os.PathLike), not " + typeName(path));
    }
    return bytes.cast<std::string>();
}

} // namespace korvelux::python
