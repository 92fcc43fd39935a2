// errors.cpp: the exception classes of the module, and which client error kind each one stands for.
#include "errors.h"

#include "korvelux/client/error.h"

namespace korvelux::python {

namespace py = pybind11;

namespace {

// Made once when the module is imported and kept for the life of the process, as the module keeps them.
struct Classes {
    // Base of the other classes and also the fallback: classOf() returns it for a kind that has no
    // class of its own. Null, like its siblings, until bindErrors() has run.
    PyObject *error = nullptr;
    PyObject *noCamera = nullptr;
    PyObject *firmwareRejected = nullptr;
    PyObject *invalidSetting = nullptr;
    PyObject *frameFailed = nullptr;
    PyObject *frameTimedOut = nullptr;
    PyObject *cancelled = nullptr;
};
Classes classes;

// Creates the class with a new reference that is kept in classes and never released, so a raw
// pointer from classOf() stays valid without counting. Each entry of bases must already exist,
// which makes the order of the calls matter.
PyObject *addClass(py::module_ &module, const char *name, const char *doc, py::tuple bases) {
    const std::string qualified = std::string("korvelux.") + name;
    PyObject *cls = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, bases.ptr(), nullptr);
    // The Python error is already set here; error_already_set carries it out, so the import fails
    // with the real cause.
    if (cls == nullptr) throw py::error_already_set();
    module.add_object(name, py::handle(cls)); // the module takes a reference; ours stays for the process
    return cls;
}

// Returns a borrowed pointer. The switch has no default, so a compiler can warn when a new
// ErrorKind is not listed. Busy, for example, breaks out and reaches Python as plain
// korvelux.Error.
PyObject *classOf(client::ErrorKind kind) {
    switch (kind) {
    case client::ErrorKind::NoCamera:
        return classes.noCamera;
    case client::ErrorKind::FirmwareRejected:
        return classes.firmwareRejected;
    case client::ErrorKind::InvalidSetting:
        return classes.invalidSetting;
    case client::ErrorKind::FrameFailed:
        return classes.frameFailed;
    case client::ErrorKind::FrameTimedOut:
        return classes.frameTimedOut;
    case client::ErrorKind::Cancelled:
        return classes.cancelled;
    case client::ErrorKind::LibraryMissing:
    case client::ErrorKind::NoSimulator:
    case client::ErrorKind::UnknownFault:
    case client::ErrorKind::NotOpen:
    case client::ErrorKind::Busy:
        break;
    }
    return classes.error;
}

} // namespace

void bindErrors(py::module_ &module) {
    const auto base = [](PyObject *cls) { return py::make_tuple(py::handle(cls)); };
    // Must come first: the calls below read classes.error for their bases and would pass a null
    // handle before it is set.
    classes.error = addClass(module, "Error",
                             "Every error of the camera and its driver library, with a sentence a person can act on.",
                             base(PyExc_Exception));
    classes.noCamera =
        addClass(module, "NoCamera", "No camera on the bus, or it could not be opened (permissions, in use).",
                 base(classes.error));
    classes.firmwareRejected =
        addClass(module, "FirmwareRejected", "A camera answered, but runs firmware this driver does not accept.",
                 base(classes.error));
    // Two bases, so both `except korvelux.Error` and `except ValueError` catch it; the time-out
    // class below does the same with TimeoutError.
    classes.invalidSetting =
        addClass(module, "InvalidSetting", "A value the camera cannot take; nothing was sent to the camera.",
                 py::make_tuple(py::handle(classes.error), py::handle(PyExc_ValueError)));
    classes.frameFailed =
        addClass(module, "FrameFailed",
                 "The driver gave up on a frame (damaged, or the camera left the bus); the camera stays open.",
                 base(classes.error));
    classes.frameTimedOut =
        addClass(module, "FrameTimedOut", "No frame within its time budget, or within the time-out given.",
                 py::make_tuple(py::handle(classes.error), py::handle(PyExc_TimeoutError)));
    classes.cancelled = addClass(module, "Cancelled", "cancel() ended the frame, or the frames.", base(classes.error));

    // The lambda captures nothing and reaches the classes through the file's static object. An
    // exception other than client::Error leaves it uncaught, and pybind11 then offers it to the
    // other translators.
    py::register_exception_translator([](std::exception_ptr pointer) {
        try {
            if (pointer) std::rethrow_exception(pointer);
        } catch (const client::Error &e) {
            PyErr_SetString(classOf(e.kind()), e.what());
        }
    });
}

// Throws the C++ error and touches no Python state; it becomes a Python exception when it leaves a
// bound call.
void throwInvalidSetting(const std::string &message) {
    throw client::Error(client::ErrorKind::InvalidSetting, message);
}

} // namespace korvelux::python
