// metrics_line.h: a frame's focus metrics as the one line capture --metrics prints for it.
#pragma once

#include "korvelux/analysis/focus_metrics.h"

#include <string>

namespace korvelux::tool {

// "metrics frame=N stars=S hfr=H fwhm=F peak=P saturated_percent=X background=B noise=D" (the fields of
// analysis::METRIC_FIELDS): words of name=value, numbers in the C locale's form, sizes in the image's pixels, "nan"
// for a size when no star counted.
std::string metricsLine(unsigned frameNumber, const analysis::FocusMetrics &metrics);

} // namespace korvelux::tool
