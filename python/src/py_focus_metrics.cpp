// py_focus_metrics.cpp: the client layer's focus metrics of a frame or of any 8-bit mosaic array, measured
// without the interpreter lock.
#include "py_focus_metrics.h"

#include "unlocked.h"

#include <pybind11/numpy.h>

#include <cstdint>
#include <span>

namespace korvelux::python {

namespace py = pybind11;

py::dict metricsDict(const client::FocusMetrics &m) {
    py::dict d;
    d["hfr"] = m.hfr;
    d["fwhm"] = m.fwhm;
    d["stars"] = m.stars;
    d["peak"] = m.peak;
    d["saturated_percent"] = m.saturatedPercent;
    d["background"] = m.background;
    d["noise"] = m.noise;
    py::list histogram(m.histogram.size());
    for (std::size_t i = 0; i < m.histogram.size(); ++i)
        histogram[i] = m.histogram[i];
    d["histogram"] = histogram;
    if (m.brightest) {
        py::dict star;
        star["x"] = m.brightest->x;
        star["y"] = m.brightest->y;
        star["hfr"] = m.brightest->hfr;
        star["fwhm"] = m.brightest->fwhm;
        star["flux"] = m.brightest->flux;
        star["peak"] = m.brightest->peak;
        d["brightest"] = star;
    } else {
        d["brightest"] = py::none();
    }
    return d;
}

void bindFocusMetrics(py::module_ &m) {
    m.def(
        "focus_metrics",
        [](const py::array &array) {
            // Only a real 8-bit mosaic: a cast from another type would measure numbers the camera never gave. Any
            // uint8 dtype counts, not only numpy's own object for it (an array from pickle or a FITS file has its
            // own).
            if (array.dtype().kind() != 'u' || array.dtype().itemsize() != 1)
                throw py::type_error("focus_metrics: the mosaic must be a uint8 array");
            if (array.ndim() != 2)
                throw py::value_error("focus_metrics: the mosaic must be a 2-D (height, width) array");
            if (array.shape(0) > UINT32_MAX || array.shape(1) > UINT32_MAX)
                throw py::value_error("focus_metrics: the mosaic is too large");
            const auto contiguous = py::array_t<std::uint8_t, py::array::c_style>::ensure(array);
            const auto height = static_cast<unsigned>(contiguous.shape(0));
            const auto width = static_cast<unsigned>(contiguous.shape(1));
            const std::span<const std::uint8_t> pixels(contiguous.data(), std::size_t{width} * height);
            return metricsDict(unlocked([&] { return client::focusMetricsOf(pixels, width, height); }));
        },
        py::arg("mosaic"),
        R"(Focus metrics of an 8-bit colour mosaic, a (height, width) uint8 array such as Frame.data: the same
dict as Frame.focus_metrics().)");
}

} // namespace korvelux::python
