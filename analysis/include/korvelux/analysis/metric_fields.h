// metric_fields.h: the focus metrics' fields, listed once: the names and forms in which the tool's metrics line, the
// live view's JSON and the Python module's dict give them. A new field is a line here (and its measurement).
#pragma once

#include "korvelux/analysis/focus_metrics.h"

#include <array>
#include <string_view>

namespace korvelux::analysis {

// A whole number, or a measure: a real number, NaN when it could not be made (no star counted), which the JSON
// writes null.
enum class FieldKind { Count, Measure };

template <typename Of> struct MetricField {
    std::string_view name;
    FieldKind kind;
    int decimals; // of a measure in the tool's line
    double (*value)(const Of &);
    std::string_view meaning;
};

// Of the frame, in the order of the tool's line.
inline constexpr std::array<MetricField<FocusMetrics>, 7> METRIC_FIELDS{{
    {"stars", FieldKind::Count, 0, [](const FocusMetrics &m) { return double(m.stars); },
     "how many stars counted: hot pixels, saturated stars and stars touching the edge left out"},
    {"hfr", FieldKind::Measure, 3, [](const FocusMetrics &m) { return m.hfr; },
     "median half-flux radius of the stars that counted, in pixels of the image"},
    {"fwhm", FieldKind::Measure, 3, [](const FocusMetrics &m) { return m.fwhm; },
     "median full width at half maximum of the same stars, in pixels"},
    {"peak", FieldKind::Count, 0, [](const FocusMetrics &m) { return double(m.peak); },
     "the brightest pixel, 0 to 255"},
    {"saturated_percent", FieldKind::Measure, 4, [](const FocusMetrics &m) { return m.saturatedPercent; },
     "the share of the pixels at 255, in percent"},
    {"background", FieldKind::Measure, 2, [](const FocusMetrics &m) { return m.background; },
     "the sky's level per pixel in ADU, a sigma-clipped mean"},
    {"noise", FieldKind::Measure, 2, [](const FocusMetrics &m) { return m.noise; },
     "the sky's noise per pixel in ADU, a sigma-clipped standard deviation"},
}};

// The two fields that are not numbers, after the numbers in the JSON and the dict (not in the tool's line).
inline constexpr std::string_view HISTOGRAM_FIELD = "histogram"; // 256 counts of the pixel values
inline constexpr std::string_view BRIGHTEST_FIELD = "brightest"; // the brightest star that counted (STAR_FIELDS)

// Of the brightest star; positions and sizes in pixels of the image, (0, 0) the centre of its first pixel.
inline constexpr std::array<MetricField<StarMeasure>, 6> STAR_FIELDS{{
    {"x", FieldKind::Measure, 2, [](const StarMeasure &s) { return s.x; }, "the centre's column"},
    {"y", FieldKind::Measure, 2, [](const StarMeasure &s) { return s.y; }, "the centre's row"},
    {"hfr", FieldKind::Measure, 3, [](const StarMeasure &s) { return s.hfr; }, "its half-flux radius"},
    {"fwhm", FieldKind::Measure, 3, [](const StarMeasure &s) { return s.fwhm; }, "its full width at half maximum"},
    {"flux", FieldKind::Measure, 1, [](const StarMeasure &s) { return s.flux; }, "ADU above the sky, summed"},
    {"peak", FieldKind::Count, 0, [](const StarMeasure &s) { return double(s.peak); }, "its brightest pixel"},
}};

} // namespace korvelux::analysis
