// discovery.cpp: the UDP sockets and the loop that answers discovery datagrams.
#include "discovery.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace korvelux::alpaca {

namespace {

// Answers discovery datagrams with the HTTP port from one background thread. The constructor opens
// an IPv4 socket, an IPv6 socket or both, then a wake-up pipe, and starts the thread last, so
// run() reads the finished socket list without a lock. That thread sleeps in poll() until a
// datagram or the pipe wakes it, and replies through the socket the request came in on. The
// destructor raises the stop flag, writes to the pipe and joins the thread before it closes any
// descriptor. The two open functions return -1 and put the reason in why, leaving the constructor
// to decide whether the failure is fatal.
int openIpv4(const std::string &address, std::uint16_t port, std::string &why) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) {
        why = "not an IPv4 address";
        return -1;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        why = std::strerror(errno);
        return -1;
    }
    // Several Alpaca servers on one machine share the discovery port.
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    if (bind(fd, reinterpret_cast<sockaddr *>(&where), sizeof where) != 0) {
        why = std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

int openIpv6(const std::string &address, std::uint16_t port, std::string &why) {
    sockaddr_in6 where{};
    where.sin6_family = AF_INET6;
    where.sin6_port = htons(port);
    if (inet_pton(AF_INET6, address.c_str(), &where.sin6_addr) != 1) {
        why = "not an IPv6 address";
        return -1;
    }
    const int fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        why = std::strerror(errno);
        return -1;
    }
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on); // IPv4 has its own socket
    if (bind(fd, reinterpret_cast<sockaddr *>(&where), sizeof where) != 0) {
        why = std::strerror(errno);
        close(fd);
        return -1;
    }
    // Only the wildcard address joins the multicast group. A failed join is reported but keeps the
    // socket, which can still receive datagrams sent straight to this host.
    if (IN6_IS_ADDR_UNSPECIFIED(&where.sin6_addr)) {
        ipv6_mreq group{};
        inet_pton(AF_INET6, DISCOVERY_IPV6_GROUP, &group.ipv6mr_multiaddr);
        group.ipv6mr_interface = 0; // the default multicast interface
        if (setsockopt(fd, IPPROTO_IPV6, IPV6_JOIN_GROUP, &group, sizeof group) != 0)
            std::fprintf(stderr, "korvelux-alpaca: discovery: cannot join the IPv6 group %s (%s); unicast only\n",
                         DISCOVERY_IPV6_GROUP, std::strerror(errno));
    }
    return fd;
}

// Asks the kernel for the port, because after a bind to port 0 only the kernel knows which one was
// taken. sockaddr_storage is large enough for either address family, and ss_family tells which to
// read. Returns 0 on failure.
std::uint16_t boundPort(int fd) {
    sockaddr_storage where{};
    socklen_t length = sizeof where;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&where), &length) != 0) return 0;
    if (where.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in *>(&where)->sin_port);
    return ntohs(reinterpret_cast<sockaddr_in6 *>(&where)->sin6_port);
}

} // namespace

// The match is exact: 16 bytes, case included, so a trailing newline or NUL already means no
// answer. With httpPort 11111 the result is {"AlpacaPort":11111}.
std::string discoveryAnswer(std::string_view datagram, std::uint16_t httpPort) {
    if (datagram != DISCOVERY_MESSAGE) return {};
    return "{\"AlpacaPort\":" + std::to_string(httpPort) + "}";
}

DiscoveryResponder::DiscoveryResponder(const std::string &bindAddress, std::uint16_t port, std::uint16_t httpPort)
    : httpPort_(httpPort) {
    // A colon appears in every IPv6 literal and in no IPv4 one, so it picks the family; inet_pton
    // does the real validation later.
    const bool ipv6Address = bindAddress.find(':') != std::string::npos;
    const bool both = bindAddress.empty();
    std::string why4, why6;
    port_ = port;
    if (both || !ipv6Address) {
        const std::string address = both ? "0.0.0.0" : bindAddress;
        // IPv4 goes first so that its port is settled before IPv6 binds. With port 0 and 40123
        // handed out here, the IPv6 socket below asks for 40123 too.
        const int fd = openIpv4(address, port_, why4);
        if (fd >= 0) {
            sockets_.push_back(fd);
            port_ = boundPort(fd); // a free port asked for: IPv6 takes the same
            endpoints_.push_back(address + ":" + std::to_string(port_));
        }
    }
    if (both || ipv6Address) {
        const std::string address = both ? "::" : bindAddress;
        const int fd = openIpv6(address, port_, why6);
        if (fd >= 0) {
            sockets_.push_back(fd);
            port_ = boundPort(fd);
            endpoints_.push_back("[" + address + "]:" + std::to_string(port_));
        } else if (both) {
            std::fprintf(stderr, "korvelux-alpaca: discovery: no IPv6 (%s); IPv4 only\n", why6.c_str());
        }
    }
    // One open socket is enough to go on. With an empty address and both families failing, the
    // IPv4 reason is the one reported.
    if (sockets_.empty())
        throw std::runtime_error("cannot listen for discovery on UDP port " + std::to_string(port) + ": " +
                                 (why4.empty() ? why6 : why4));
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        // A destructor does not run for an object whose constructor threw, so the sockets are
        // closed by hand here.
        for (int fd : sockets_)
            close(fd);
        throw std::runtime_error("cannot create the discovery wake-up pipe");
    }
    wakeRead_ = pipeEnds[0];
    wakeWrite_ = pipeEnds[1];
    thread_ = std::thread([this] { run(); });
}

DiscoveryResponder::~DiscoveryResponder() {
    // The flag is set before the byte is written, so the thread woken by the pipe finds stop_ true
    // and leaves its loop. Closing the descriptors before the join would pull them from under a
    // running poll().
    stop_ = true;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(wakeWrite_, &byte, 1);
    if (thread_.joinable()) thread_.join();
    for (int fd : sockets_)
        close(fd);
    close(wakeRead_);
    close(wakeWrite_);
}

void DiscoveryResponder::run() {
    std::vector<pollfd> watched;
    for (int fd : sockets_)
        watched.push_back({fd, POLLIN, 0});
    // The pipe has to stay the last entry: the loop below stops one short of the end and so never
    // treats it as a socket. Its byte is not read, since waking poll() is all it is for.
    watched.push_back({wakeRead_, POLLIN, 0});
    while (!stop_) {
        // No time-out: without the pipe, an idle thread would never look at stop_ again. An
        // interrupted call is simply retried.
        if (poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "korvelux-alpaca: discovery stopped: %s\n", std::strerror(errno));
            return;
        }
        for (std::size_t i = 0; i + 1 < watched.size(); ++i) {
            if ((watched[i].revents & POLLIN) == 0) continue;
            char datagram[64]; // longer datagrams are not discovery requests; the excess is dropped unread
            sockaddr_storage from{};
            socklen_t fromLength = sizeof from;
            // MSG_DONTWAIT because poll() can report a datagram the kernel then discards, for
            // instance over a bad checksum; a blocking read would hang the thread beyond the reach
            // of the pipe.
            const ssize_t n = recvfrom(watched[i].fd, datagram, sizeof datagram, MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr *>(&from), &fromLength);
            if (n <= 0) continue;
            const std::string answer =
                discoveryAnswer(std::string_view(datagram, static_cast<std::size_t>(n)), httpPort_);
            if (answer.empty()) continue;
            sendto(watched[i].fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr *>(&from), fromLength);
        }
    }
}

} // namespace korvelux::alpaca
