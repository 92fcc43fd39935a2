// parameters.h: request parameters from a query string (names in any letter case) or a form body (names exact).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvelux::alpaca {

// How a parameter's name is matched: Alpaca lets GET query names come in any letter case, while a PUT's form
// names must be spelt exactly as the API spells them (a misspelt one is a missing parameter).
enum class NameCase { Any, Exact };

class Parameters {
  public:
    // Parses application/x-www-form-urlencoded text (a query string without its '?', or a form body).
    // Throws BadRequest for a broken percent escape or an empty name.
    static Parameters parse(std::string_view text, NameCase names = NameCase::Any);

    // The first value given for name, compared as parse() was told.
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
    NameCase names_ = NameCase::Any;
};

// Decodes %XX escapes and '+' as a space; empty when an escape is broken.
std::optional<std::string> decodeFormComponent(std::string_view text);

} // namespace korvelux::alpaca
