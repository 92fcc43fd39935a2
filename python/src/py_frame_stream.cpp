// py_frame_stream.cpp: korvelux.FrameStream: the session's frames handed to a Python loop, with each frame's
// time-out, Ctrl-C and closing.
#include "py_frame_stream.h"

#include "korvelux/client/error.h"
#include "process_state.h"
#include "py_frame.h"
#include "unlocked.h"

#include <cstdio>

namespace korvelux::python {

namespace py = pybind11;

namespace {

using namespace std::chrono;

// How long the loop waits without the interpreter lock before it runs Python's signal handlers.
constexpr milliseconds SIGNAL_POLL{100};

std::string secondsText(milliseconds ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(ms.count()) / 1000.0);
    return text;
}

const char *phaseName(client::StreamPhase phase) {
    switch (phase) {
    case client::StreamPhase::Running:
        return "running";
    case client::StreamPhase::Exposing:
        return "exposing";
    case client::StreamPhase::Reading:
        return "reading";
    case client::StreamPhase::Reconnecting:
        return "waiting for the camera";
    case client::StreamPhase::Stopped:
        return "stopped";
    }
    return "";
}

} // namespace

PyFrameStream::PyFrameStream(std::shared_ptr<client::FrameStream> stream, std::optional<milliseconds> timeout)
    : stream_(std::move(stream)), timeout_(timeout), process_(currentProcess()) {}

PyFrameStream::~PyFrameStream() {
    if (stream_ == nullptr) return;
    // After fork() the stream's exposures were the parent's: stopping would wait for threads this process lacks.
    if (process_ != currentProcess()) {
        new std::shared_ptr<client::FrameStream>(std::move(stream_)); // let go, never destroyed
        return;
    }
    unlocked([&] { stream_->stop(); });
}

py::object PyFrameStream::next() {
    if (process_ != currentProcess()) throwForked();
    const auto called = steady_clock::now();
    for (;;) {
        std::shared_ptr<const client::Frame> frame;
        const auto next = unlocked([&] { return stream_->next(SIGNAL_POLL, frame); });
        if (next == client::FrameStream::Next::Frame) {
            ++handedOver_;
            return py::cast(PyFrame(std::move(frame)));
        }
        if (next == client::FrameStream::Next::End) {
            // The failure, a camera cancel() or close() that ended the stream is raised once, where the next frame
            // would have come; then the loop ends.
            const client::StreamHealth health = stream_->health();
            if (health.error && !failureRaised_) {
                failureRaised_ = true;
                throw health.error->error();
            }
            throw py::stop_iteration();
        }
        if (timeout_ && steady_clock::now() - called >= *timeout_) {
            failureRaised_ = true;
            close();
            throw client::Error(client::ErrorKind::FrameTimedOut,
                                "the frame did not arrive within the time-out of " + secondsText(*timeout_) + " s");
        }
        if (PyErr_CheckSignals() != 0) {
            const py::error_already_set interrupt; // KeyboardInterrupt, most often
            close();
            throw interrupt;
        }
    }
}

void PyFrameStream::close() {
    if (process_ != currentProcess()) return;
    unlocked([&] { stream_->stop(); });
}

std::string PyFrameStream::describe() const {
    const client::StreamHealth health = stream_->health();
    std::string text = "<korvelux.FrameStream " + std::string(phaseName(health.phase)) + ", " +
                       std::to_string(handedOver_) + " frame" + (handedOver_ == 1 ? "" : "s") + " handed over";
    if (health.error) text += ", " + std::string(health.error->what());
    return text + ">";
}

void bindFrameStream(py::module_ &m) {
    py::class_<PyFrameStream>(m, "FrameStream",
                              R"(The frames of Camera.frames(), in order, taken while the caller works.

Iterate it; close() (or the end of a with block, or the iterator going) ends the stream's own
exposure in progress and the stream; a capture() of another thread goes on.)")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &PyFrameStream::next)
        .def("close", &PyFrameStream::close,
             "Ends the stream and its exposure in progress; the loop then ends. Closing again does nothing.")
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__",
             [](PyFrameStream &self, py::args) {
                 self.close();
                 return false;
             })
        .def("__repr__", &PyFrameStream::describe);
}

} // namespace korvelux::python
