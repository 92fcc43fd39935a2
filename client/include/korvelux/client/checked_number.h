// checked_number.h: a number a person gave a front end, checked once, as the camera takes it: finite, in range,
// and whole where the camera counts in whole units.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvelux::client {

struct CheckedNumber {
    std::optional<unsigned> value; // when taken
    std::string problem;           // why not, as a sentence naming the setting, e.g. "the gain must be ..."
};

// A whole number from min to max; NaN, infinities, fractions and numbers out of range are refused.
CheckedNumber wholeNumber(std::string_view what, double value, unsigned min, unsigned max);

// An exposure given in seconds, as whole milliseconds from 0 to MAX_EXPOSURE_MS (rounded to the nearest one).
CheckedNumber exposureMsOfSeconds(double seconds);

// A finite number within [min, max]; empty when taken, otherwise why not.
std::optional<std::string> problemWithReal(std::string_view what, double value, double min, double max);

} // namespace korvelux::client
