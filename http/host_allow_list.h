// host_allow_list.h: the names a server answers to, so a page of another site whose name was pointed at this
// machine (DNS rebinding) is not served.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvelux::http {

class HostAllowList {
  public:
    // The names taken besides those given: localhost, the loopback addresses, this machine's name (and its
    // .local form) and every address of its interfaces, so a browser pointed at any of them is served. A name
    // given may be a host name or an address (an IPv6 one with or without brackets).
    static HostAllowList forThisMachine(std::vector<std::string> extra);
    explicit HostAllowList(std::vector<std::string> names);

    // True when a Host header names one of them; the port is not compared, the case of a name is ignored.
    bool allows(std::string_view hostHeader) const;
    const std::vector<std::string> &names() const { return names_; }

  private:
    std::vector<std::string> names_; // lower case, IPv6 without brackets
};

// The host part of a Host header ("name:port", "[v6]:port", "name"), lower case; empty when malformed.
std::string hostOf(std::string_view hostHeader);

} // namespace korvelux::http
