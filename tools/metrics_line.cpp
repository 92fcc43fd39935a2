// metrics_line.cpp: the words of the metrics line, the same whatever the user's locale.
#include "metrics_line.h"

#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

namespace korvelux::tool {

namespace {

void put(std::ostringstream &out, const char *name, double value, int decimals) {
    out << ' ' << name << '=';
    if (std::isnan(value))
        out << "nan";
    else
        out << std::fixed << std::setprecision(decimals) << value;
}

} // namespace

std::string metricsLine(unsigned frameNumber, const analysis::FocusMetrics &metrics) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << "metrics frame=" << frameNumber << " stars=" << metrics.stars;
    put(out, "hfr", metrics.hfr, 3);
    put(out, "fwhm", metrics.fwhm, 3);
    out << " peak=" << metrics.peak;
    put(out, "saturated_percent", metrics.saturatedPercent, 4);
    put(out, "background", metrics.background, 2);
    put(out, "noise", metrics.noise, 2);
    return out.str();
}

} // namespace korvelux::tool
