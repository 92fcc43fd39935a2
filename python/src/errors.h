// errors.h: korvelux.Error and its subclasses, raised for the client layer's errors.
#pragma once

#include <pybind11/pybind11.h>

namespace korvelux::python {

// Adds the exception classes to the module and translates every client::Error that leaves a call into the class
// of its kind, with the client layer's message.
void bindErrors(pybind11::module_ &module);

// Raises korvelux.InvalidSetting (a ValueError) with this message.
[[noreturn]] void throwInvalidSetting(const std::string &message);

} // namespace korvelux::python
