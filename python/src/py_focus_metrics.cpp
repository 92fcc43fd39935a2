// py_focus_metrics.cpp: the client layer's focus metrics of a frame or of any 8-bit mosaic array, measured
// without the interpreter lock.
#include "py_focus_metrics.h"

#include "korvelux/analysis/metric_fields.h"
#include "unlocked.h"

#include <pybind11/numpy.h>

#include <cstdint>
#include <span>
#include <string>

namespace korvelux::python {

namespace py = pybind11;

namespace {

// Turns measured focus metrics into Python dicts by walking the analysis layer's field tables, so
// the dict, its docstring and the tables share one list of names. metricsDict() runs this over the
// whole frame's metrics, then over the brightest star's. Each value arrives as a double: a Count
// is cast to an unsigned integer, so 12.0 becomes 12, and it must be neither negative nor nan;
// other kinds stay floats and may be nan.
template <typename Of, std::size_t N>
void putFields(py::dict &d, const std::array<analysis::MetricField<Of>, N> &fields, const Of &of) {
    for (const auto &field : fields) {
        const double value = field.value(of);
        const py::str name(field.name.data(), field.name.size());
        if (field.kind == analysis::FieldKind::Count)
            d[name] = py::int_(static_cast<unsigned long long>(value));
        else
            d[name] = py::float_(value);
    }
}

py::str nameOf(std::string_view name) { return py::str(name.data(), name.size()); }

} // namespace

// The text is built on the first call and kept in a static, because the returned pointer points
// into it.
const char *metricsDictDoc() {
    static const std::string doc = [] {
        std::string text = "A dict of the names the live view's JSON uses: ";
        for (const auto &field : analysis::METRIC_FIELDS)
            text += std::string(field.name) + ", " + std::string(field.meaning) +
                    (field.kind == analysis::FieldKind::Measure ? " (nan when it could not be made); " : "; ");
        text += std::string(analysis::HISTOGRAM_FIELD) + ", 256 counts of the pixel values; " +
                std::string(analysis::BRIGHTEST_FIELD) + ", the brightest star that counted as a dict (";
        // The comma goes before each name but the first, so names a, b, c read "a, b, c".
        for (std::size_t i = 0; i < analysis::STAR_FIELDS.size(); ++i)
            text += std::string(i == 0 ? "" : ", ") + std::string(analysis::STAR_FIELDS[i].name);
        text += ") or None. Stars are found on 2 x 2 cells so the colours do not bias them.";
        return text;
    }();
    return doc.c_str();
}

py::dict metricsDict(const analysis::FocusMetrics &m) {
    py::dict d;
    putFields(d, analysis::METRIC_FIELDS, m);
    // The list starts at its full length with empty slots, so the loop must fill each one before
    // Python sees it.
    py::list histogram(m.histogram.size());
    for (std::size_t i = 0; i < m.histogram.size(); ++i)
        histogram[i] = m.histogram[i];
    d[nameOf(analysis::HISTOGRAM_FIELD)] = histogram;
    // The key is set in both cases, so a caller can look it up and test for None.
    if (m.brightest) {
        py::dict star;
        putFields(star, analysis::STAR_FIELDS, *m.brightest);
        d[nameOf(analysis::BRIGHTEST_FIELD)] = star;
    } else {
        d[nameOf(analysis::BRIGHTEST_FIELD)] = py::none();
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
            // Comes before the shape checks, which need both axes to exist.
            if (array.ndim() != 2)
                throw py::value_error("focus_metrics: the mosaic must be a 2-D (height, width) array");
            // The casts below keep 32 bits: a height of 2^32 would become 0.
            if (array.shape(0) > UINT32_MAX || array.shape(1) > UINT32_MAX)
                throw py::value_error("focus_metrics: the mosaic is too large");
            // The span below reads width x height bytes in a row. A slice such as a[:, ::2] has
            // gaps between its pixels and is copied into a packed array here; an array already
            // packed is used as it is.
            const auto contiguous = py::array_t<std::uint8_t, py::array::c_style>::ensure(array);
            const auto height = static_cast<unsigned>(contiguous.shape(0));
            const auto width = static_cast<unsigned>(contiguous.shape(1));
            // Widened before the product: 65536 x 65536 would wrap to 0 in 32 bits.
            const std::span<const std::uint8_t> pixels(contiguous.data(), std::size_t{width} * height);
            // The measuring touches plain memory and needs no lock; the dict is made after it,
            // with the lock held again.
            return metricsDict(
                unlocked([&] { return analysis::focusMetricsOf(imaging::mosaicView(pixels, width, height)); }));
        },
        py::arg("mosaic"),
        R"(Focus metrics of an 8-bit colour mosaic, a (height, width) uint8 array such as Frame.data: the same
dict as Frame.focus_metrics().)");
}

} // namespace korvelux::python
