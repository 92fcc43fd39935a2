// py_frame_stream.cpp: korvelux.FrameStream: frames handed to a Python loop, Ctrl-C and closing included.
#include "py_frame_stream.h"

#include "py_frame.h"
#include "unlocked.h"

namespace korvelux::python {

namespace py = pybind11;

namespace {
// How long the loop waits without the interpreter lock before it runs Python's signal handlers.
constexpr std::chrono::milliseconds SIGNAL_POLL{100};
} // namespace

PyFrameStream::~PyFrameStream() {
    if (stream_ != nullptr) unlocked([&] { stream_->stop(); });
}

py::object PyFrameStream::next() {
    for (;;) {
        std::shared_ptr<const client::Frame> frame;
        FrameStream::Next next;
        {
            const py::gil_scoped_release gil;
            next = stream_->next(SIGNAL_POLL, frame);
        }
        if (next == FrameStream::Next::Frame) return py::cast(PyFrame(std::move(frame)));
        if (next == FrameStream::Next::End) throw py::stop_iteration();
        if (PyErr_CheckSignals() != 0) {
            const py::error_already_set interrupt; // KeyboardInterrupt, most often
            close();
            throw interrupt;
        }
    }
}

void PyFrameStream::close() {
    unlocked([&] { stream_->stop(); });
}

void bindFrameStream(py::module_ &m) {
    py::class_<PyFrameStream>(m, "FrameStream",
                              R"(The frames of Camera.frames(), in order, taken while the caller works.

Iterate it; close() (or the end of a with block, or the iterator going) ends the capture in
progress and the stream.)")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &PyFrameStream::next)
        .def("close", &PyFrameStream::close, "Ends the stream and the frame in progress; the loop then ends.")
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](PyFrameStream &self, py::args) {
            self.close();
            return false;
        });
}

} // namespace korvelux::python
