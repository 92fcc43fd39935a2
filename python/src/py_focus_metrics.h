// py_focus_metrics.h: focus metrics as the Python module gives them: a dict of the names the live view uses.
#pragma once

#include "korvelux/analysis/focus_metrics.h"

#include <pybind11/pybind11.h>

namespace korvelux::python {

// The fields of analysis::METRIC_FIELDS, then "histogram" and "brightest".
pybind11::dict metricsDict(const analysis::FocusMetrics &metrics);

// What the dict holds, made from the same fields, for the docstrings.
const char *metricsDictDoc();

// Frame.focus_metrics() and korvelux.focus_metrics(array).
void bindFocusMetrics(pybind11::module_ &module);

} // namespace korvelux::python
