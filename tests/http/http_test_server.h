// http_test_server.h: the embedded server on a free loopback port with a handler that answers every request with
// its path, for the tests of what the HTTP layer itself does.
#pragma once

#include "http/embedded_http_server.h"

#include <memory>

namespace korvelux::http::test {

struct EchoServer {
    explicit EchoServer(ServerLimits limits = {}, EmbeddedHttpServer::Handler handler = {})
        : server(
              handler ? std::move(handler) : [](Request &r) { return Response::text(200, "path " + r.path); }, nullptr,
              limits) {
        port = server.listen("127.0.0.1", 0);
        server.start();
    }
    EmbeddedHttpServer server;
    int port = 0;
};

} // namespace korvelux::http::test
