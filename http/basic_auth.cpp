// basic_auth.cpp: the credentials file, base64 and the constant-time comparison.
#include "basic_auth.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace korvelux::http {

namespace {

// The 6-bit value of a base64 digit, or -1. '=' gives -1 too, so decodeBase64 must deal with valid
// padding before it asks here.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Every byte of the longer input is looked at, and differences are gathered without early exit.
bool sameInConstantTime(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() > b.size() ? a.size() : b.size();
    // Unequal lengths count as a difference from the start: the zeros put in below for missing
    // bytes would otherwise let a text match the same text followed by zero bytes.
    unsigned char difference = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        difference |= static_cast<unsigned char>(x ^ y);
    }
    return difference == 0;
}

} // namespace

std::string basicAuthChallenge(std::string_view realm) {
    return "Basic realm=\"" + std::string(realm) + "\", charset=\"UTF-8\"";
}

// Works in groups of four digits, each giving three bytes less its padding. Empty text is valid
// and gives an empty string, not nullopt.
std::optional<std::string> decodeBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // Padding is taken only as the third or fourth character of the last group. Anywhere
            // else '=' falls through to the digit branch and is refused.
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++padding;
            } else {
                if (padding > 0) return std::nullopt; // data after padding
                v[k] = base64Value(c);
                if (v[k] < 0) return std::nullopt;
            }
        }
        // Four 6-bit values make 24 bits, cut into bytes from the top. "TWE=" gives 19, 22, 4 and
        // 0, so 0x4D6100: with one padding character the bytes 4D and 61 are kept, "Ma".
        const unsigned bits = (unsigned(v[0]) << 18) | (unsigned(v[1]) << 12) | (unsigned(v[2]) << 6) | unsigned(v[3]);
        out.push_back(static_cast<char>(bits >> 16));
        if (padding < 2) out.push_back(static_cast<char>((bits >> 8) & 0xFF));
        if (padding < 1) out.push_back(static_cast<char>(bits & 0xFF));
    }
    return out;
}

BasicAuth::BasicAuth(std::string user, std::string password) : user_(std::move(user)) {
    // Built from user_, since the parameter user has already been moved from.
    expected_ = user_ + ":" + password;
}

BasicAuth BasicAuth::fromFile(const std::string &path) {
    // stat follows symbolic links, so the checks below judge the file a link points to.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        throw std::runtime_error("cannot read the authentication file " + path + ": " + std::strerror(errno));
    if (!S_ISREG(info.st_mode)) throw std::runtime_error("the authentication file " + path + " is not a regular file");
    // Reading by the group is allowed: mode 640 passes, 644 does not.
    if ((info.st_mode & S_IROTH) != 0)
        throw std::runtime_error("the authentication file " + path +
                                 " may be read by every user of this machine; make it private (chmod 600 " + path +
                                 ") and start again");
    // Whoever may write the file may set the password.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        throw std::runtime_error("the authentication file " + path +
                                 " may be changed by users other than its owner; make it private (chmod 600 " + path +
                                 ") and start again");
    std::ifstream in(path);
    std::string line;
    // An empty file fails here, as getline finds nothing to read. Lines after the first are
    // ignored.
    if (!in || !std::getline(in, line)) throw std::runtime_error("cannot read the authentication file " + path);
    // A file with CRLF line ends would otherwise leave '\r' as part of the password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The first colon divides the two, so a password may hold colons but a user name may not:
    // "user:a:b" gives the password "a:b".
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == line.size())
        throw std::runtime_error("the authentication file " + path +
                                 " must hold one line user:password, with neither part empty");
    return BasicAuth(line.substr(0, colon), line.substr(colon + 1));
}

bool BasicAuth::accepts(std::string_view header) const {
    // The scheme name is case-insensitive; exactly "Basic " then the credentials.
    constexpr std::string_view scheme = "basic ";
    // Also keeps header[i] in range in the loop below.
    if (header.size() <= scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        char c = header[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != scheme[i]) return false;
    }
    std::string_view encoded = header.substr(scheme.size());
    // Spaces around the credentials are dropped because decodeBase64 refuses them.
    while (!encoded.empty() && encoded.front() == ' ')
        encoded.remove_prefix(1);
    while (!encoded.empty() && encoded.back() == ' ')
        encoded.remove_suffix(1);
    const auto decoded = decodeBase64(encoded);
    if (!decoded) return false;
    // The decoded text is compared whole, without splitting it at the colon, so a wrong user and a
    // wrong password are refused alike.
    return sameInConstantTime(*decoded, expected_);
}

} // namespace korvelux::http
