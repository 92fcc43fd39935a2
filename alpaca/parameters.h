// parameters.h: request parameters from a query string or a form body, looked up by name in any letter case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvelux::alpaca {

class Parameters {
  public:
    // Parses application/x-www-form-urlencoded text (a query string without its '?', or a form body).
    // Throws BadRequest for a broken percent escape or an empty name.
    static Parameters parse(std::string_view text);

    // The first value given for name, compared without regard to letter case.
    std::optional<std::string> find(std::string_view name) const;

    // Typed reads of a required parameter; each throws BadRequest when it is missing or not of its type.
    std::int32_t requireInt(std::string_view name) const;
    double requireDouble(std::string_view name) const;
    bool requireBool(std::string_view name) const;
    std::string requireString(std::string_view name) const;

    // ClientID and ClientTransactionID: 0 when absent; BadRequest when not an unsigned 32-bit number.
    std::uint32_t clientTransactionId() const;
    std::uint32_t clientId() const;

  private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

// Decodes %XX escapes and '+' as a space; empty when an escape is broken.
std::optional<std::string> decodeFormComponent(std::string_view text);

} // namespace korvelux::alpaca
