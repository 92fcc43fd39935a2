// unlocked.h: running a wait for the camera without the interpreter lock, so other Python threads run meanwhile.
#pragma once

#include <pybind11/pybind11.h>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace korvelux::python {

inline bool interpreterFinalizing() {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing() != 0;
#else
    return _Py_IsFinalizing() != 0;
#endif
}

// For a thread that comes back from a wait while the interpreter shuts down: Python would end it inside the call
// that takes the lock back (pthread_exit, unwinding through this module's frames, which ends the process with
// std::terminate). It waits here instead until the process is gone.
[[noreturn]] void waitForTheProcessToEnd();

// Takes the interpreter lock back after a wait, unless the interpreter is shutting down.
inline void retakeInterpreterLock(PyThreadState *state) {
    if (interpreterFinalizing()) waitForTheProcessToEnd();
    PyEval_RestoreThread(state);
}

// Runs call without the interpreter lock, unless the interpreter is shutting down (no thread may take it then).
// Called with the lock held; returns or throws with it held. The lock is taken back outside any destructor, so
// that a thread ended by the interpreter on the way is never ended inside one.
template <typename Call> auto unlocked(Call &&call) {
    using Result = decltype(call());
    if (interpreterFinalizing()) return call();
    PyThreadState *const state = PyEval_SaveThread();
    std::exception_ptr failure;
    if constexpr (std::is_void_v<Result>) {
        try {
            call();
        } catch (...) {
            failure = std::current_exception();
        }
        retakeInterpreterLock(state);
        if (failure) std::rethrow_exception(failure);
    } else {
        std::optional<Result> result;
        try {
            result.emplace(call());
        } catch (...) {
            failure = std::current_exception();
        }
        retakeInterpreterLock(state);
        if (failure) std::rethrow_exception(failure);
        return std::move(*result);
    }
}

} // namespace korvelux::python
