// type_names.h: the module's type names that are not classes of its own (Window, Gain, Star, FocusMetrics), so that
// what the type stub names also exists when the module runs.
#pragma once

#include <pybind11/pybind11.h>

namespace korvelux::python {

// Window and Gain as typing's tuples, Star and FocusMetrics as TypedDicts of the names the dicts carry.
void bindTypeNames(pybind11::module_ &module);

} // namespace korvelux::python
