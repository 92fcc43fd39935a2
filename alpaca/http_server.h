// http_server.h: the Alpaca server's HTTP side: the embedded server in front of the router, with authentication.
#pragma once

#include "http/basic_auth.h"
#include "http/embedded_http_server.h"
#include "http/request_screen.h"
#include "router.h"

#include <optional>
#include <string>

namespace korvelux::alpaca {

class HttpServer {
  public:
    HttpServer(Router &router, std::optional<http::BasicAuth> auth, http::ServerLimits limits = {});
    // Binds the listening socket; port 0 takes a free port. Returns the port, or throws std::runtime_error.
    int bind(const std::string &address, int port);
    // Serves on threads of its own until stop(); throws std::runtime_error when serving cannot start.
    void start();
    // Ends serving: connections closed, whatever they hold open.
    void stop();

  private:
    http::Response serve(http::Request &request);
    Router &router_;
    http::EmbeddedHttpServer server_;
};

} // namespace korvelux::alpaca
