// module.cpp: the Python module korvelux: its classes, exceptions and the sensor's constants.
#include "camera_registry.h"
#include "errors.h"
#include "korvelux/client/settings.h"
#include "process_state.h"
#include "py_camera.h"
#include "py_focus_metrics.h"
#include "py_frame.h"
#include "py_frame_stream.h"
#include "type_names.h"
#include "unlocked.h"

#include <pybind11/pybind11.h>

#ifndef KORVELUX_VERSION
// Assembles the extension module when Python imports it: constants first, then the fork handler,
// the bindings, and last an exit hook that closes the open cameras. The hook is a module function
// handed to atexit, so it runs while the interpreter still works. The version is "unknown" where
// the build defines none.
#define KORVELUX_VERSION "unknown"
#endif

namespace py = pybind11;
namespace client = korvelux::client;

PYBIND11_MODULE(korvelux, m) {
    m.doc() = R"(The korvelux USB astronomical camera: frames as numpy arrays, guide pulses.

    import korvelux
    with korvelux.Camera(simulate=True) as camera:
        camera.exposure_ms = 500
        frame = camera.capture()
        print(frame.data.mean(), frame.bayer_pattern)

Errors are korvelux.Error and its subclasses; the interpreter runs other threads while a
frame is awaited.)";
    m.attr("__version__") = KORVELUX_VERSION;
    m.attr("SENSOR_WIDTH") = client::SENSOR_WIDTH;
    m.attr("SENSOR_HEIGHT") = client::SENSOR_HEIGHT;
    m.attr("MAX_EXPOSURE_MS") = client::MAX_EXPOSURE_MS;
    m.attr("MAX_GAIN_PERCENT") = client::MAX_GAIN_PERCENT;
    m.attr("MAX_ADU") = client::MAX_ADU;

    korvelux::python::watchForks();
    korvelux::python::bindTypeNames(m);
    korvelux::python::bindErrors(m);
    // Frames and streams are registered before Camera, whose methods return them, so pybind11 can
    // put their Python names in the signatures it writes.
    korvelux::python::bindFrame(m);
    korvelux::python::bindFocusMetrics(m);
    korvelux::python::bindFrameStream(m);
    korvelux::python::bindCamera(m);

    // Cameras still open when the interpreter exits are closed first, so the driver's threads end before the
    // process does.
    m.def("_close_all_cameras", [] {
        // Marks this thread as the exiting one before the lock is released; other threads are then
        // not to take it back.
        korvelux::python::interpreterExits();
        const py::gil_scoped_release gil;
        korvelux::python::closeAllCameras();
    });
    py::module_::import("atexit").attr("register")(m.attr("_close_all_cameras"));
}
