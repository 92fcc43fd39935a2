// basic_auth.h: optional HTTP Basic authentication: one user and password from a file only its owner may change.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvelux::http {

class BasicAuth {
  public:
    // Reads "user:password" from the file's first line. Throws std::runtime_error with the reason when the file
    // cannot be read, is not a regular file, may be read by every user on the machine or written by anyone but its
    // owner, or holds no such line.
    // The password is never part of a message.
    static BasicAuth fromFile(const std::string &path);
    BasicAuth(std::string user, std::string password);

    // True when an Authorization header carries these credentials. The comparison takes the same time
    // wherever the first difference lies, so timing does not give the password away character by character.
    bool accepts(std::string_view authorizationHeader) const;

    const std::string &user() const { return user_; }

  private:
    std::string user_;
    std::string expected_; // "user:password", as the header carries it once decoded
};

// The value of a WWW-Authenticate header asking for these credentials; the realm names the server asking (a
// browser keeps the credentials of each realm apart).
std::string basicAuthChallenge(std::string_view realm);

// Standard base64 (RFC 4648, with padding); empty when the text is not valid base64.
std::optional<std::string> decodeBase64(std::string_view text);

} // namespace korvelux::http
