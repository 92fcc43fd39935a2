// http_server.h: the HTTP side: cpp-httplib serving the router, with authentication and limits.
#pragma once

#include "basic_auth.h"
#include "router.h"

#include <httplib.h>

#include <cstddef>
#include <optional>
#include <string>

namespace korvelux::alpaca {

struct HttpLimits {
    std::size_t maxBodyBytes = 64 * 1024; // PUT bodies are a few parameters; anything near this is not a client
    std::size_t threads = 8;
    std::size_t maxQueuedConnections = 64;
};

class HttpServer {
  public:
    HttpServer(Router &router, std::optional<BasicAuth> auth, HttpLimits limits = {});
    // Binds the listening socket; port 0 takes a free port. Returns the port, or throws std::runtime_error.
    int bind(const std::string &address, int port);
    // Serves until stop(); false when serving could not start.
    bool run();
    // From any thread: ends run() and the connections it serves.
    void stop();

  private:
    void serve(const httplib::Request &request, httplib::Response &response);
    Router &router_;
    std::optional<BasicAuth> auth_;
    httplib::Server server_;
};

} // namespace korvelux::alpaca
