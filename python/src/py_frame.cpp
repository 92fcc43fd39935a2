// py_frame.cpp: korvelux.Frame: the mosaic and colour as numpy arrays, and how the frame was taken.
#include "py_frame.h"

#include "korvelux/analysis/focus_metrics.h"
#include "korvelux/formats/fits_file.h"
#include "py_focus_metrics.h"
#include "setting_values.h"
#include "unlocked.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <span>

namespace korvelux::python {

namespace py = pybind11;

namespace {

// A numpy array on memory that `owner` keeps alive: the array holds the owner until the array itself goes.
template <typename Owner>
py::array arrayOn(std::shared_ptr<Owner> owner, const std::uint8_t *pixels, std::vector<py::ssize_t> shape) {
    // A shared_ptr on the heap is the array's share of the owner: the capsule can carry just a
    // plain pointer, and the share must outlast this call.
    auto *kept = new std::shared_ptr<Owner>(std::move(owner));
    // Runs when the last array based on the capsule goes. The cast must name the type made by new
    // above, since the void pointer no longer tells it.
    const py::capsule base(kept, [](void *p) { delete static_cast<std::shared_ptr<Owner> *>(p); });
    // Empty strides mean packed rows in C order. Passing a base is what makes pybind11 use the
    // pixels in place; without one it would copy them. The array starts out writeable, which is
    // why data() clears that flag.
    return py::array(py::dtype::of<std::uint8_t>(), std::move(shape), {}, pixels, base);
}

// Gives an aware datetime, so Python code can compare it with other aware times without guessing a
// zone.
py::object utcDatetime(std::chrono::system_clock::time_point time) {
    const py::module_ datetime = py::module_::import("datetime");
    const py::object utc = datetime.attr("timezone").attr("utc");
    // Python's datetime holds whole microseconds, so finer clock ticks are cut off: 1.5000009 s
    // after the epoch counts as 1500000.
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
    // From the epoch by a whole timedelta: exact to the microsecond, where a float timestamp is not.
    const py::object epoch = datetime.attr("datetime")(1970, 1, 1, py::arg("tzinfo") = utc);
    // timedelta splits the count into days, seconds and microseconds itself: 1500000 gives
    // 1970-01-01 00:00:01.500000 UTC.
    return epoch + datetime.attr("timedelta")(py::arg("microseconds") = micros);
}

// How sharp the frame's stars are, in the words made from the metrics' fields; data's pixels are the image's.
const char *frameMetricsDoc() {
    // Static, as the returned pointer must stay valid after the call.
    static const std::string doc =
        std::string("How sharp the frame's stars are, sizes in data's pixels. ") + metricsDictDoc();
    return doc.c_str();
}

// The text behind repr(). The size is in image pixels and the window in unbinned sensor pixels, so
// the two can differ when the binning is 2.
std::string describe(const client::Frame &f) {
    const client::Window &w = f.geometry().window;
    return "<korvelux.Frame " + std::to_string(f.sequence()) + ": " + std::to_string(f.width()) + " x " +
           std::to_string(f.height()) + " " + std::string(client::patternName(f.geometry().pattern)) + ", window " +
           std::to_string(w.x) + "," + std::to_string(w.y) + "," + std::to_string(w.width) + "," +
           std::to_string(w.height) + " bin " + std::to_string(f.geometry().binning) + ", " +
           std::to_string(f.exposureMs()) + " ms, " + client::isoUtcMilliseconds(f.startUtc()) + ">";
}

// Carries the result of write_fits out of the part that runs without the interpreter lock, where
// no Python exception may be raised; the caller turns it into one afterwards.
enum class WriteOutcome { Written, Exists, Failed };

} // namespace

// Builds the array on the first call and hands out that same object from then on, so f.data is
// f.data holds. The caller must hold the interpreter lock, which also guards data_.
py::array PyFrame::data() {
    if (!data_) {
        const client::Frame &f = *frame_;
        // The array takes its own share of the frame, so it may outlive this PyFrame. Rows come
        // first in numpy's shape.
        py::array array = arrayOn(frame_, f.mosaic().data(), {f.height(), f.width()});
        // The pixels are the frame's: its colour() and other arrays of it read them.
        array.attr("setflags")(py::arg("write") = false);
        // Stored after the write flag is cleared: if setflags throws, no writeable array stays
        // behind in data_.
        data_ = std::move(array);
    }
    return py::reinterpret_borrow<py::array>(data_);
}

// Makes a new, writeable array on each call, unlike data(), so a caller may change it without
// touching the frame.
py::array PyFrame::colour() const {
    // Gives the colour image's size before any pixel is computed, so the array can be allocated to
    // fit.
    const client::ColourImage layout = client::colourLayoutOf(frame_->geometry());
    // numpy's own uninitialised array, filled in one pass by the client's colour: no copy, no bytes cleared first.
    py::array_t<std::uint8_t> image({py::ssize_t{layout.height}, py::ssize_t{layout.width}, py::ssize_t{3}});
    // size() counts elements, here one byte each: a 479 x 639 image has 479 x 639 x 3 = 918243.
    // The pointer is fetched while the lock is held, as that asks numpy.
    const std::span<std::uint8_t> bytes(image.mutable_data(), static_cast<std::size_t>(image.size()));
    // Nothing else refers to the new array yet, so it can be filled without the lock. Interleaved
    // matches the shape, whose last axis is the three colours.
    unlocked([&] { frame_->colourInto(bytes, client::ColourLayout::Interleaved); });
    return image;
}

// No constructor is bound, so Python code cannot make a Frame; C++ code wraps a captured frame in
// a PyFrame and casts it.
void bindFrame(py::module_ &m) {
    py::class_<PyFrame>(m, "Frame",
                        R"(One captured frame: its pixels, where they lie on the sensor and how they were taken.

A frame owns its pixels: it stays valid after the next capture and after the camera closes, and
any thread may read it.)")
        .def_property_readonly("data", &PyFrame::data, R"(The raw colour mosaic as the camera delivered it.

A read-only, C-contiguous numpy.uint8 array of shape (height, width) on the frame's own pixels
(no copy); the array keeps them alive, also after the frame and the camera are gone. Copy it
(data.copy(), data.astype(...)) to change it. bayer_pattern names its colour sites.)")
        .def("colour", &PyFrame::colour,
             R"(Colour reconstructed by the driver's colour rule: a new (h, w, 3) RGB uint8 array.

It is smaller than the mosaic: one row fewer at least, as each output row is made from a mosaic
row and the next, and one more row or the last column less where the mosaic's pattern needs it;
colour_origin says where its pixel (0, 0) lies in data. The last column takes its samples from
the next rows, so its colour is not to be trusted.)")
        .def_property_readonly(
            "colour_origin",
            [](const PyFrame &self) {
                // The same layout call as in colour(), so the origin always fits the image that
                // method returns.
                const client::ColourImage layout = client::colourLayoutOf(self.frame().geometry());
                // Column first, while numpy indexes row first: an origin of (0, 1) puts
                // colour()[0, 0] at data[1, 0].
                return py::make_tuple(layout.firstColumn, layout.firstRow);
            },
            "(column, row) in data of the colour image's pixel (0, 0).")
        .def_property_readonly(
            "width", [](const PyFrame &self) { return self.frame().width(); }, "Image columns (data.shape[1]).")
        .def_property_readonly(
            "height", [](const PyFrame &self) { return self.frame().height(); }, "Image rows (data.shape[0]).")
        .def_property_readonly(
            "bayer_pattern",
            [](const PyFrame &self) { return std::string(client::patternName(self.frame().geometry().pattern)); },
            "The colour sites of data's first 2 x 2 pixels, as FITS BAYERPAT names them: 'RGGB', 'GRBG', 'GBRG' "
            "or 'BGGR'.")
        .def_property_readonly(
            "window", [](const PyFrame &self) { return windowTuple(self.frame().geometry().window); },
            "(x, y, width, height) of the frame on the sensor, in unbinned sensor pixels.")
        .def_property_readonly(
            "binning", [](const PyFrame &self) { return self.frame().geometry().binning; }, "1 or 2.")
        .def_property_readonly(
            "exposure_ms", [](const PyFrame &self) { return self.frame().exposureMs(); },
            "The exposure in milliseconds.")
        .def_property_readonly(
            "gain", [](const PyFrame &self) { return gainTuple(self.frame().gainPercent()); },
            "(red, green, blue) gains in percent.")
        .def_property_readonly(
            "start_utc", [](const PyFrame &self) { return utcDatetime(self.frame().startUtc()); },
            "When the exposure began: an aware datetime in UTC.")
        .def_property_readonly(
            "sequence", [](const PyFrame &self) { return self.frame().sequence(); },
            "Counts the frames one Camera captured, from 1.")
        .def(
            "write_fits",
            [](const PyFrame &self, py::handle pathLike, bool colour) {
                // Done before the lock is released, since it calls Python's os.fsencode; the plain
                // string can then be used without the lock.
                const std::string path = pathSetting(pathLike, "the path");
                std::string error;
                const auto written = unlocked([&] {
                    // Never replaced: said as Python says it of a file that exists (FileExistsError, EEXIST).
                    std::error_code ec;
                    // symlink_status does not follow links, so a link whose target is gone also
                    // counts as existing. If the state cannot be read, ec is set and the write
                    // goes ahead, to report its own error. The call must stand before the test of
                    // ec, which it fills.
                    if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found &&
                        !ec)
                        return WriteOutcome::Exists;
                    bool done = false;
                    if (colour) {
                        // FITS wants the cube as three planes, not the interleaved pixels numpy
                        // gets. The image has a name so that its pixels live until the file is
                        // written.
                        const client::ColourImage image = self.frame().colour(client::ColourLayout::Planes);
                        done = formats::writeFitsFile(path, image.view(), self.frame().facts(), error);
                    } else {
                        done = formats::writeFitsFile(path, self.frame().mosaicView(), self.frame().facts(), error);
                    }
                    return done ? WriteOutcome::Written : WriteOutcome::Failed;
                });
                if (written == WriteOutcome::Exists) {
                    const py::object fileExists = py::module_::import("builtins").attr("FileExistsError");
                    // The tuple becomes the exception's arguments, so Python fills in errno,
                    // strerror and filename. The filename is the caller's own object, a
                    // pathlib.Path for instance, not the encoded bytes.
                    PyErr_SetObject(fileExists.ptr(),
                                    py::make_tuple(EEXIST, "the file exists, and is never replaced", pathLike).ptr());
                    // Takes over the Python error set just above, so the error must be set first.
                    throw py::error_already_set();
                }
                if (written == WriteOutcome::Failed) {
                    // A single argument: the exception carries the writer's text, and its errno
                    // stays None.
                    PyErr_SetString(PyExc_OSError, error.c_str());
                    throw py::error_already_set();
                }
            },
            py::arg("path"), py::kw_only(), py::arg("colour") = false,
            R"(Writes the frame as a FITS file, the one the korvelux tool writes: the raw mosaic as an 8-bit image
with BAYERPAT, or with colour=True the colour image as a cube of three planes (red, green, blue).
The header says how the frame was taken (EXPTIME, DATE-OBS, GAIN, XBINNING, ...). An existing file
is never replaced: FileExistsError. A file that cannot be written raises OSError; one that could not
be written whole (a full disk) is removed, and the OSError says why. path is a str, bytes or
os.PathLike (pathlib.Path).)")
        .def(
            "focus_metrics",
            [](const PyFrame &self) {
                // Measures the frame's pixels directly, so no numpy array is made. The dict is
                // built outside the unlocked part because it creates Python objects.
                return metricsDict(unlocked([&] { return analysis::focusMetricsOf(self.frame().mosaicView()); }));
            },
            frameMetricsDoc())
        .def("__repr__", [](const PyFrame &self) { return describe(self.frame()); });
}

} // namespace korvelux::python
