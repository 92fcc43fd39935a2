// parameters.cpp: form decoding and typed parameter lookup, by name in any case or exactly.
#include "parameters.h"
#include "http/ascii_text.h"

#include "errors.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace korvelux::alpaca {

namespace {

// Decodes URL-encoded text into an ordered list of name and value pairs, then reads them back as
// typed values. The typed reads fetch the text through find, strip spaces and convert it, and
// accept it only if the conversion used every character. Whatever does not fit is thrown as
// BadRequest, which the router answers with status 400. The list keeps the name matching chosen at
// parse time, so later lookups need not know whether they read a query or a form.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (http::asciiLower(a[i]) != http::asciiLower(b[i])) return false;
    return true;
}

// Clients format numbers with surrounding spaces now and then; nothing else is forgiven.
std::string_view trimmed(std::string_view text) {
    // Only the view shrinks, no text is copied, so the string behind it must outlive the result. A
    // tab is not removed and makes the later conversion fail.
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// Absent gives 0, but present and empty, as in "ClientID=", is refused. So are "-1", since
// from_chars takes no minus sign for an unsigned type, and 4294967296, which overflows.
std::uint32_t unsignedId(const Parameters &parameters, std::string_view name) {
    const auto value = parameters.find(name);
    if (!value) return 0;
    const std::string_view text = trimmed(*value);
    std::uint32_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    // from_chars stops quietly at the first character it cannot use, so "12abc" would pass as 12
    // without the check of end.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size())
        throw BadRequest(std::string(name) + " must be a number from 0 to 4294967295, not '" + *value + "'");
    return id;
}

} // namespace

std::optional<std::string> decodeFormComponent(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            // Both digits must lie inside the text: "%4" has size 2, and 0 + 2 >= 2 refuses it,
            // while "%41" has size 3 and passes.
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = http::hexDigitValue(text[i + 1]);
            const int low = http::hexDigitValue(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            // "%2B" gives 2 * 16 + 11 = 43, a plus sign. It goes directly to the output, so it is
            // not taken for a space.
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Splits at '&' and '=' before decoding, so an escaped "%26" or "%3D" stays part of its name or
// value.
Parameters Parameters::parse(std::string_view text, NameCase names) {
    Parameters parameters;
    parameters.names_ = names;
    while (!text.empty()) {
        const std::size_t amp = text.find('&');
        const std::string_view pair = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
        if (pair.empty()) continue; // "a=1&&b=2" and a trailing '&' are harmless
        // Only the first '=' separates: "a=b=c" is a with the value "b=c". Without any '=', the
        // whole pair is the name and the value is empty.
        const std::size_t eq = pair.find('=');
        const auto name = decodeFormComponent(pair.substr(0, eq));
        const auto value = decodeFormComponent(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
        if (!name || !value) throw BadRequest("malformed percent escape in the parameters");
        if (name->empty()) throw BadRequest("a parameter without a name");
        // Repeated names are all kept in the order they came, which is what lets find return the
        // first.
        parameters.entries_.emplace_back(*name, *value);
    }
    return parameters;
}

std::optional<std::string> Parameters::find(std::string_view name) const {
    for (const auto &[key, value] : entries_)
        if (names_ == NameCase::Exact ? key == name : equalsIgnoringCase(key, name)) return value;
    return std::nullopt;
}

std::string Parameters::requireString(std::string_view name) const {
    auto value = find(name);
    if (!value) throw BadRequest("the parameter " + std::string(name) + " is missing");
    return *value;
}

std::int32_t Parameters::requireInt(std::string_view name) const {
    const std::string value = requireString(name);
    // The text is a view into value, so value has to stay a named local until the conversion and
    // the message are done.
    const std::string_view text = trimmed(value);
    std::int32_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // Refuses "2.5", which stops at the point, and 2147483648, which overflows. A raw "+5" arrives
    // as " 5" and is accepted, while "%2B5" keeps its plus sign, which from_chars does not take.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size())
        throw BadRequest(std::string(name) + " must be a whole number, not '" + value + "'");
    return number;
}

double Parameters::requireDouble(std::string_view name) const {
    const std::string value = requireString(name);
    const std::string_view text = trimmed(value);
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // from_chars also reads "inf" and "nan", hence the finite check. It ignores the locale, so
    // "1,5" stops at the comma and is refused.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || !std::isfinite(number))
        throw BadRequest(std::string(name) + " must be a number, not '" + value + "'");
    return number;
}

bool Parameters::requireBool(std::string_view name) const {
    const std::string value = requireString(name);
    const std::string_view text = trimmed(value);
    // The value may come in any case even where names must be exact. Numbers such as 1 and 0 are
    // not accepted.
    if (equalsIgnoringCase(text, "true")) return true;
    if (equalsIgnoringCase(text, "false")) return false;
    throw BadRequest(std::string(name) + " must be true or false, not '" + value + "'");
}

std::uint32_t Parameters::clientTransactionId() const { return unsignedId(*this, "ClientTransactionID"); }
std::uint32_t Parameters::clientId() const { return unsignedId(*this, "ClientID"); }

} // namespace korvelux::alpaca
