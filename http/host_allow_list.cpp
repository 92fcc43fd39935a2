// host_allow_list.cpp: this machine's names and addresses, and Host headers taken apart.
#include "host_allow_list.h"

#include "ascii_text.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>

namespace korvelux::http {

namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char &c : out)
        c = asciiLower(c);
    return out;
}

// Brings a configured name to the form hostOf gives a header's host, without brackets and in lower
// case, since allows compares the two as plain strings: "[::1]" is kept as "::1".
std::string normalName(std::string_view name) {
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    return lowered(name);
}

} // namespace

// Cuts a Host header down to its lower-case host, without port or brackets: "[::1]:8080" gives
// "::1" and "LOCALHOST.:80" gives "localhost". An empty result means the header was blank or
// malformed, and allows refuses it.
std::string hostOf(std::string_view header) {
    while (!header.empty() && (header.front() == ' ' || header.front() == '\t'))
        header.remove_prefix(1);
    while (!header.empty() && (header.back() == ' ' || header.back() == '\t'))
        header.remove_suffix(1);
    if (header.empty()) return {};
    std::string_view host = header;
    std::string_view port;
    if (header.front() == '[') {
        const std::size_t close = header.find(']');
        if (close == std::string_view::npos) return {};
        host = header.substr(1, close - 1);
        const std::string_view rest = header.substr(close + 1);
        // After the closing bracket only a port may follow, so "[::1]x" is refused.
        if (!rest.empty() && rest.front() != ':') return {};
        if (!rest.empty()) port = rest.substr(1);
    } else if (const std::size_t colon = header.rfind(':'); colon != std::string_view::npos) {
        host = header.substr(0, colon);
        port = header.substr(colon + 1);
        if (host.find(':') != std::string_view::npos) return {}; // a bare IPv6 address is not a Host
    }
    // The port is checked for digits only, not for range; an empty one passes, so "localhost:"
    // still gives "localhost".
    if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) return {};
    // A trailing dot names the same host ("localhost." is localhost).
    if (!host.empty() && host.back() == '.') host.remove_suffix(1);
    return lowered(host);
}

HostAllowList::HostAllowList(std::vector<std::string> names) {
    for (const std::string &name : names)
        if (!name.empty()) names_.push_back(normalName(name));
}

HostAllowList HostAllowList::forThisMachine(std::vector<std::string> extra) {
    std::vector<std::string> names = {"localhost", "127.0.0.1", "::1"};
    char host[256] = "";
    // One byte less than the buffer is offered, so the zero at its end survives even if a long
    // name is cut short.
    if (gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') {
        names.emplace_back(host);
        names.push_back(std::string(host) + ".local");
    }
    ifaddrs *interfaces = nullptr;
    if (getifaddrs(&interfaces) == 0) {
        for (const ifaddrs *i = interfaces; i != nullptr; i = i->ifa_next) {
            // An interface may be listed without an address.
            if (i->ifa_addr == nullptr) continue;
            char text[INET6_ADDRSTRLEN] = "";
            if (i->ifa_addr->sa_family == AF_INET)
                inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(i->ifa_addr)->sin_addr, text, sizeof text);
            else if (i->ifa_addr->sa_family == AF_INET6)
                inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(i->ifa_addr)->sin6_addr, text, sizeof text);
            if (text[0] != '\0') names.emplace_back(text);
        }
        freeifaddrs(interfaces);
    }
    // The extra names pass through the constructor like the rest, which drops empty ones and
    // normalises the others.
    names.insert(names.end(), extra.begin(), extra.end());
    return HostAllowList(std::move(names));
}

bool HostAllowList::allows(std::string_view hostHeader) const {
    const std::string host = hostOf(hostHeader);
    if (host.empty()) return false;
    if (std::find(names_.begin(), names_.end(), host) != names_.end()) return true;
    // 127.0.0.0/8 is this machine whatever it is called.
    in_addr v4{};
    return inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

} // namespace korvelux::http
