// interrupt_watch.cpp: running Python's signal handlers from a wait that holds no interpreter lock.
#include "interrupt_watch.h"

#include "unlocked.h"

#include <pythread.h>

namespace korvelux::python {

namespace py = pybind11;

InterruptWatch::InterruptWatch() {
    const py::object main = py::module_::import("threading").attr("main_thread")();
    mainThread_ = main.attr("ident").cast<unsigned long>() == PyThread_get_thread_ident();
}

bool InterruptWatch::raised() {
    if (!mainThread_ || raised_) return raised_.has_value();
    // Taking the lock while the interpreter shuts down would end this thread inside this call.
    if (mayNotRetakeInterpreterLock()) return false;
    const py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() == 0) return false;
    raised_.emplace(); // takes the pending exception
    return true;
}

void InterruptWatch::rethrowIfRaised() {
    if (raised_) throw std::move(*raised_);
}

} // namespace korvelux::python
