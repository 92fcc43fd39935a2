// ascii_text.h: the character rules of HTTP's text: hexadecimal digits of percent-escapes, and ASCII case.
#pragma once

namespace korvelux::http {

// The value of a hexadecimal digit, or -1 for any other character.
constexpr int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// ASCII lower case, whatever the locale says: header and parameter names are compared this way.
constexpr char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace korvelux::http
