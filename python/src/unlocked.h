// unlocked.h: running a wait for the camera without the interpreter lock, so other Python threads run meanwhile.
#pragma once

#include <pybind11/pybind11.h>

namespace korvelux::python {

inline bool interpreterFinalizing() {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing() != 0;
#else
    return _Py_IsFinalizing() != 0;
#endif
}

// Runs call without the interpreter lock, unless the interpreter is shutting down (no thread may take it then).
// Called with the lock held.
template <typename Call> auto unlocked(Call &&call) {
    if (interpreterFinalizing()) return call();
    const pybind11::gil_scoped_release gil;
    return call();
}

} // namespace korvelux::python
