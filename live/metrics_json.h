// metrics_json.h: one frame's settings and focus metrics as the JSON object /metrics and /events send.
#pragma once

#include "live_settings.h"
#include "star_target.h"

#include "korvelux/analysis/focus_metrics.h"
#include "korvelux/client/frame.h"

#include <optional>
#include <string>

namespace korvelux::live {

// How the frame came, beside what it holds.
struct FrameFacts {
    double framesPerSecond = 0; // of the camera, over the last frames
    bool colour = false;        // the image sent is colour
    std::optional<TargetReport> target;
    std::optional<unsigned> focusPosition; // the focuser's, in steps, while the frame was taken
};

// sequence, exposure_ms, gain ([red, green, blue]), binning, window, width and height of the raw image, fps, colour,
// sensor ({width, height}), and the focus metrics' fields (analysis::METRIC_FIELDS, then brightest: null or the
// STAR_FIELDS of the brightest star, and histogram: 256 counts), and target (null or the STAR_FIELDS of the target
// star, null but x and y unless it was measured, and locked, found, saturated, span, warning: null unless there is
// one), and focus_position (null without a focuser). A number that is not finite is written null.
std::string metricsJson(const client::Frame &frame, const analysis::FocusMetrics &metrics, const FrameFacts &facts);

} // namespace korvelux::live
