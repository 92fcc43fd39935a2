// metrics_json.cpp: the metrics object written with nlohmann-json.
#include "metrics_json.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace korvelux::live {

namespace {

using nlohmann::json;

// JSON has no NaN or infinity; a measure that could not be made is null.
json finiteOrNull(double value) { return std::isfinite(value) ? json(value) : json(nullptr); }

json targetJson(const std::optional<TargetReport> &target) {
    if (!target) return nullptr;
    const TargetReport &t = *target;
    json out = {{"x", finiteOrNull(t.x)},
                {"y", finiteOrNull(t.y)},
                {"locked", t.locked},
                {"found", t.found},
                {"saturated", t.saturated},
                {"span", t.span},
                {"hfr", nullptr},
                {"fwhm", nullptr},
                {"flux", nullptr},
                {"peak", nullptr},
                {"warning", t.warning.empty() ? json(nullptr) : json(t.warning)}};
    if (t.found) {
        out["hfr"] = finiteOrNull(t.star.hfr);
        out["fwhm"] = finiteOrNull(t.star.fwhm);
        out["flux"] = finiteOrNull(t.star.flux);
        out["peak"] = t.star.peak;
    }
    return out;
}

} // namespace

std::string metricsJson(const client::Frame &frame, const analysis::FocusMetrics &metrics, const FrameFacts &facts) {
    const client::FrameGeometry &g = frame.geometry();
    json brightest = nullptr;
    if (metrics.brightest) {
        const analysis::StarMeasure &s = *metrics.brightest;
        brightest = {{"x", finiteOrNull(s.x)},       {"y", finiteOrNull(s.y)},       {"hfr", finiteOrNull(s.hfr)},
                     {"fwhm", finiteOrNull(s.fwhm)}, {"flux", finiteOrNull(s.flux)}, {"peak", s.peak}};
    }
    const json out = {
        {"sequence", frame.sequence()},
        {"exposure_ms", frame.exposureMs()},
        {"gain", frame.gainPercent()},
        {"binning", g.binning},
        {"window", {{"x", g.window.x}, {"y", g.window.y}, {"width", g.window.width}, {"height", g.window.height}}},
        {"width", g.width},
        {"height", g.height},
        {"hfr", finiteOrNull(metrics.hfr)},
        {"fwhm", finiteOrNull(metrics.fwhm)},
        {"stars", metrics.stars},
        {"peak", metrics.peak},
        {"saturated_percent", finiteOrNull(metrics.saturatedPercent)},
        {"background", finiteOrNull(metrics.background)},
        {"noise", finiteOrNull(metrics.noise)},
        {"brightest", brightest},
        {"histogram", metrics.histogram},
        {"fps", finiteOrNull(facts.framesPerSecond)},
        {"colour", facts.colour},
        {"sensor", {{"width", client::SENSOR_WIDTH}, {"height", client::SENSOR_HEIGHT}}},
        {"target", targetJson(facts.target)},
    };
    return out.dump();
}

} // namespace korvelux::live
