// discovery.h: answers Alpaca discovery datagrams with the HTTP port, over IPv4 and, where the host has it, IPv6.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace korvelux::alpaca {

inline constexpr std::string_view DISCOVERY_MESSAGE = "alpacadiscovery1";
inline constexpr const char *DISCOVERY_IPV6_GROUP = "ff12::a1:9aca";

// The answer to a discovery datagram, or empty when the datagram is not one.
std::string discoveryAnswer(std::string_view datagram, std::uint16_t httpPort);

class DiscoveryResponder {
  public:
    // Listens on port (UDP; 0 takes a free one) at bindAddress: an IPv4 address listens on IPv4 only ("0.0.0.0" for
    // every interface, broadcasts included); an IPv6 address on IPv6 only ("::" also joins the multicast group); an
    // empty address listens on both where available. Throws std::runtime_error when no socket could be opened at all.
    DiscoveryResponder(const std::string &bindAddress, std::uint16_t port, std::uint16_t httpPort);
    ~DiscoveryResponder(); // stops and joins the listening thread
    DiscoveryResponder(const DiscoveryResponder &) = delete;
    DiscoveryResponder &operator=(const DiscoveryResponder &) = delete;

    // What it listens on, for the start-up message.
    const std::vector<std::string> &endpoints() const { return endpoints_; }
    // The UDP port listened on: the one asked for, or the one given for port 0.
    std::uint16_t port() const { return port_; }

  private:
    void run();
    std::vector<int> sockets_;
    std::vector<std::string> endpoints_;
    std::uint16_t httpPort_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::thread thread_;
};

} // namespace korvelux::alpaca
