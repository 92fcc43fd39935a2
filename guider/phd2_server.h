// phd2_server.h: the PHD2 event server: JSON lines over TCP, events to every client and JSON-RPC methods answered.
#pragma once

#include "guider.h"
#include "phd2_methods.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace korvelux::guider {

// PHD2's first instance listens on 4400, the next on 4401 and so on.
inline constexpr unsigned PHD2_BASE_PORT = 4400;

// What one client, or many, may hold of the server.
struct ServerLimits {
    std::size_t maxClients = 32;
    std::size_t maxPerAddress = 16;
    // A line longer than this is refused with an error and the connection closed: no request is this long.
    std::size_t maxLineBytes = 64 * 1024;
    // A client that reads so slowly that this much waits for it is dropped, so it cannot grow the server's memory.
    std::size_t maxQueuedBytes = 8 * 1024 * 1024;
    // A line begun must end within this time (a client may stay silent between lines as long as it likes).
    std::chrono::milliseconds lineTimeout{10000};
};

class Phd2Server {
  public:
    // Listens on bind:port (port 0 takes a free one) at once. Throws std::runtime_error with the reason when the
    // address cannot be listened on. instance is the Inst every event carries (1 for port 4400).
    Phd2Server(Guider &guider, const std::string &bind, unsigned port, unsigned instance = 1, ServerLimits limits = {},
               MethodContext context = {});
    ~Phd2Server();
    Phd2Server(const Phd2Server &) = delete;
    Phd2Server &operator=(const Phd2Server &) = delete;

    unsigned port() const { return port_; }
    std::size_t clients() const;

  private:
    struct Client {
        int fd = -1;
        std::string peer;
        std::string in, out;
        std::optional<std::chrono::steady_clock::time_point> lineStarted;
        bool closing = false; // close once out is sent
    };

    void run();
    void accept();
    void readFrom(Client &client);
    void handleLine(Client &client, const std::string &line);
    std::string eventLine(const GuideEvent &event) const;
    void queue(Client &client, const std::string &line); // with mutex_ held
    void drop(Client &client);
    void broadcast(const GuideEvent &event);
    void wake();

    Guider &guider_;
    ServerLimits limits_;
    MethodContext context_;
    unsigned instance_;
    std::string host_;
    int listen_ = -1;
    int wakeRead_ = -1, wakeWrite_ = -1;
    unsigned port_ = 0;
    unsigned listener_ = 0;

    mutable std::mutex mutex_; // guards clients_' buffers and quit_
    std::list<Client> clients_;
    std::map<std::string, std::size_t> perAddress_;
    bool quit_ = false;
    std::thread thread_;
};

} // namespace korvelux::guider
