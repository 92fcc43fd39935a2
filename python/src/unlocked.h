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

// Called by the module's exit handler, on the thread that goes on to shut the interpreter down, before it closes
// the cameras (which lets the threads waiting for them come back).
void interpreterExits();
// True, from then on, for every thread but that one. A thread that takes the interpreter lock while the
// interpreter shuts down is ended by Python inside the call that takes it (pthread_exit, unwinding through this
// module's frames and destroying Python objects without the lock, which aborts the process); one that waits for the
// lock as the shut-down begins is ended the same way. So from the exit handler on, no other thread takes it back
// here.
bool mayNotRetakeInterpreterLock();
// Where such a thread waits until the process is gone.
[[noreturn]] void waitForTheProcessToEnd();

// Takes the interpreter lock back after a wait, unless the interpreter is exiting.
inline void retakeInterpreterLock(PyThreadState *state) {
    if (mayNotRetakeInterpreterLock()) waitForTheProcessToEnd();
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
