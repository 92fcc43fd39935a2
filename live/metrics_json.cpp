// metrics_json.cpp: the metrics object written with nlohmann-json.
#include "metrics_json.h"

#include "korvelux/analysis/metric_fields.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace korvelux::live {

namespace {

using nlohmann::json;

// JSON has no NaN or infinity; a measure that could not be made is null.
json finiteOrNull(double value) { return std::isfinite(value) ? json(value) : json(nullptr); }

// Writes one member per table entry, so a field added to the table appears in the JSON without a
// change here. Values all arrive as doubles; a Count is cast back to be written as 12, not 12.0,
// and must be finite and not negative for that cast to be defined.
template <typename Of, std::size_t N>
void putFields(json &out, const std::array<analysis::MetricField<Of>, N> &fields, const Of &of) {
    for (const auto &field : fields) {
        const double value = field.value(of);
        out[std::string(field.name)] =
            field.kind == analysis::FieldKind::Count ? json(static_cast<std::uint64_t>(value)) : finiteOrNull(value);
    }
}

// The target star: where it is and how it fares, and its figures (STAR_FIELDS, null unless it was measured).
json targetJson(const std::optional<TargetReport> &target) {
    // A null target means there is none, unlike a target that was not found, which is still an
    // object with its state.
    if (!target) return nullptr;
    const TargetReport &t = *target;
    json out = json::object();
    if (t.found) {
        putFields(out, analysis::STAR_FIELDS, t.star);
    } else {
        // The same names are written as for a found star, so readers meet null rather than a
        // missing member. x and y must come after this loop, or its nulls could replace the
        // position.
        for (const auto &field : analysis::STAR_FIELDS)
            out[std::string(field.name)] = nullptr;
        out["x"] = finiteOrNull(t.x);
        out["y"] = finiteOrNull(t.y);
    }
    out["locked"] = t.locked;
    out["found"] = t.found;
    out["saturated"] = t.saturated;
    out["span"] = t.span;
    out["warning"] = t.warning.empty() ? json(nullptr) : json(t.warning);
    return out;
}

} // namespace

std::string metricsJson(const client::Frame &frame, const analysis::FocusMetrics &metrics, const FrameFacts &facts) {
    const client::FrameGeometry &g = frame.geometry();
    // Stays null when no star was measured, so the member is present in every answer.
    json brightest = nullptr;
    if (metrics.brightest) {
        brightest = json::object();
        putFields(brightest, analysis::STAR_FIELDS, *metrics.brightest);
    }
    json out = {
        {"sequence", frame.sequence()},
        {"exposure_ms", frame.exposureMs()},
        {"gain", frame.gainPercent()},
        {"binning", g.binning},
        {"window", {{"x", g.window.x}, {"y", g.window.y}, {"width", g.window.width}, {"height", g.window.height}}},
        {"width", g.width},
        {"height", g.height},
        {"fps", finiteOrNull(facts.framesPerSecond)},
        {"colour", facts.colour},
        {"sensor", {{"width", client::SENSOR_WIDTH}, {"height", client::SENSOR_HEIGHT}}},
        {"target", targetJson(facts.target)},
        {"focus_position", facts.focusPosition ? json(*facts.focusPosition) : json(nullptr)},
    };
    // Added to the same object as the members above: a table field sharing one of their names
    // would replace it.
    putFields(out, analysis::METRIC_FIELDS, metrics);
    out[std::string(analysis::BRIGHTEST_FIELD)] = brightest;
    out[std::string(analysis::HISTOGRAM_FIELD)] = metrics.histogram;
    return out.dump();
}

} // namespace korvelux::live
