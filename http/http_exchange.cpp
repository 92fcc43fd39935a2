// http_exchange.cpp: header lookup of a request.
#include "http_exchange.h"

namespace korvelux::http {

namespace {
// Looks up a header by scanning the list in order, folding only the ASCII letters of the name
// asked for, so stored keys match only in lower case.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
} // namespace

std::string Request::header(std::string_view name) const {
    for (const auto &[key, value] : headers) {
        if (key.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < key.size() && same; ++i)
            same = key[i] == lower(name[i]);
        if (same) return value;
    }
    return {};
}

} // namespace korvelux::http
