// checked_number.cpp: numbers from front ends checked as the camera takes them.
#include "korvelux/client/checked_number.h"

#include "korvelux/client/settings.h"

#include <cmath>
#include <sstream>

namespace korvelux::client {

namespace {
// The stream's default six significant digits serve for messages: 0.5 prints as 0.5, but 1234567
// prints as 1.23457e+06.
std::string text(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}
} // namespace

CheckedNumber wholeNumber(std::string_view what, double value, unsigned min, unsigned max) {
    const std::string range = std::to_string(min) + " to " + std::to_string(max);
    if (!std::isfinite(value))
        return {std::nullopt, std::string(what) + " must be a number from " + range + ", not " + text(value)};
    // NaN and infinity are already gone here, so the comparison with floor() tests only for a
    // fraction: 2.5 is refused, 2.0 passes.
    if (value != std::floor(value))
        return {std::nullopt, std::string(what) + " must be a whole number from " + range + ", not " + text(value)};
    if (value < min || value > max)
        return {std::nullopt, std::string(what) + " must lie from " + range + ", not " + text(value)};
    // The checks above make this cast exact; converting a double outside unsigned's range would be
    // undefined behaviour.
    return {static_cast<unsigned>(value), {}};
}

CheckedNumber exposureMsOfSeconds(double seconds) {
    const double maxSeconds = MAX_EXPOSURE_MS / 1000.0;
    if (!std::isfinite(seconds) || seconds < 0 || seconds > maxSeconds)
        return {std::nullopt, "the exposure must lie from 0 to " + text(maxSeconds) + " s, not " + text(seconds)};
    // Rounded, not truncated: 1.005 s times 1000 gives 1004.9999999999999, which a plain cast
    // would turn into 1004 ms. Anything below half a millisecond becomes 0.
    return {static_cast<unsigned>(std::lround(seconds * 1000.0)), {}};
}

std::optional<std::string> problemWithReal(std::string_view what, double value, double min, double max) {
    // An empty result means the value is good; both limits are themselves allowed.
    if (std::isfinite(value) && value >= min && value <= max) return std::nullopt;
    return std::string(what) + " must lie from " + text(min) + " to " + text(max) + ", not " + text(value);
}

} // namespace korvelux::client
