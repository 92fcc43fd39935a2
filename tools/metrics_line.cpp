// metrics_line.cpp: the words of the metrics line, the same whatever the user's locale.
#include "metrics_line.h"

#include "korvelux/analysis/metric_fields.h"

#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

namespace korvelux::tool {

namespace {

// Builds the line by walking METRIC_FIELDS in table order, so names, order and decimals follow
// that table; counts print as whole numbers, and put() spells NaN itself because a stream's own
// spelling varies between platforms.
void put(std::ostringstream &out, std::string_view name, double value, int decimals) {
    out << ' ' << name << '=';
    if (std::isnan(value))
        out << "nan";
    else
        out << std::fixed << std::setprecision(decimals) << value;
}

} // namespace

std::string metricsLine(unsigned frameNumber, const analysis::FocusMetrics &metrics) {
    std::ostringstream out;
    // Keeps the decimal point a point and digits ungrouped, even if the program's global locale
    // differs.
    out.imbue(std::locale::classic());
    out << "metrics frame=" << frameNumber;
    for (const auto &field : analysis::METRIC_FIELDS) {
        const double value = field.value(metrics);
        if (field.kind == analysis::FieldKind::Count)
            out << ' ' << field.name << '=' << static_cast<unsigned long long>(value);
        else
            put(out, field.name, value, field.decimals);
    }
    return out.str();
}

} // namespace korvelux::tool
