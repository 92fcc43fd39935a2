// type_names.cpp: Window, Gain, Star and FocusMetrics made with typing, as the stub declares them.
#include "type_names.h"

#include "korvelux/analysis/metric_fields.h"

namespace korvelux::python {

namespace py = pybind11;

namespace {

// Builds typing classes at import that describe the module's tuples and dicts, from the same field
// tables that metricsDict() reads. bindTypeNames() adds the tuple aliases first, then calls this
// helper for Star and, with the class it returns, for FocusMetrics. The helper sets the module
// name by hand so that the class presents itself as part of this module.
py::object typedDict(py::module_ &module, const char *name, const py::dict &fields, const char *doc) {
    const py::module_ typing = py::module_::import("typing");
    py::object cls = typing.attr("TypedDict")(name, fields);
    cls.attr("__module__") = module.attr("__name__");
    cls.attr("__doc__") = doc;
    module.add_object(name, cls);
    return cls;
}

} // namespace

void bindTypeNames(py::module_ &m) {
    const py::module_ typing = py::module_::import("typing");
    const py::module_ builtins = py::module_::import("builtins");
    const py::object integer = builtins.attr("int");
    const py::object real = builtins.attr("float");
    // Four ints, the shape windowTuple() returns; Gain below matches gainTuple().
    m.add_object("Window", typing.attr("Tuple")[py::make_tuple(integer, integer, integer, integer)]);
    m.add_object("Gain", typing.attr("Tuple")[py::make_tuple(integer, integer, integer)]);

    // The fields the module's dicts carry, from the one list of them: counts are int, measures float.
    const auto fieldsOf = [&](const auto &fields) {
        py::dict out;
        for (const auto &field : fields)
            out[py::str(field.name.data(), field.name.size())] =
                field.kind == analysis::FieldKind::Count ? integer : real;
        return out;
    };
    // Star has to exist before FocusMetrics, whose brightest field refers to it.
    const py::object starClass = typedDict(
        m, "Star", fieldsOf(analysis::STAR_FIELDS),
        "One star as measured: centre and sizes in pixels of the image, (0, 0) the centre of its first pixel.");
    py::dict metrics = fieldsOf(analysis::METRIC_FIELDS);
    // Histogram and brightest are not in METRIC_FIELDS; they are added by hand here, as in
    // metricsDict(), and the two places must agree.
    metrics[py::str(analysis::HISTOGRAM_FIELD.data(), analysis::HISTOGRAM_FIELD.size())] = typing.attr("List")[integer];
    metrics[py::str(analysis::BRIGHTEST_FIELD.data(), analysis::BRIGHTEST_FIELD.size())] =
        typing.attr("Optional")[starClass];
    typedDict(m, "FocusMetrics", metrics, "How sharp a frame's stars are; the names of the live view's JSON.");
}

} // namespace korvelux::python
