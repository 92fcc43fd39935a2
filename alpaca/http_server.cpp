// http_server.cpp: what the Alpaca server refuses before a body is read, and requests turned into router calls.
#include "http_server.h"

namespace korvelux::alpaca {

namespace {

http::RequestScreen screenFor(std::optional<http::BasicAuth> auth) {
    http::RequestScreen screen;
    screen.auth = std::move(auth);
    screen.realm = "korvelux-alpaca";
    return screen;
}

} // namespace

HttpServer::HttpServer(Router &router, std::optional<http::BasicAuth> auth, http::ServerLimits limits)
    : router_(router),
      server_([this](http::Request &request) { return serve(request); }, screenFor(std::move(auth)), limits) {}

int HttpServer::bind(const std::string &address, int port) { return server_.listen(address, port); }

void HttpServer::start() { server_.start(); }

void HttpServer::stop() { server_.stop(); }

http::Response HttpServer::serve(http::Request &request) {
    HttpRequest in;
    // HEAD is answered as GET; the HTTP layer leaves the body out.
    in.method = request.method == "HEAD" ? "GET" : request.method;
    in.path = std::move(request.path);
    in.query = std::move(request.query);
    in.body = std::move(request.body);
    in.contentType = request.header("Content-Type");
    in.accept = request.header("Accept");
    HttpAnswer answer = router_.handle(in);
    http::Response out;
    out.status = answer.status;
    out.contentType = std::move(answer.contentType);
    out.body = std::move(answer.body);
    out.stream = std::move(answer.stream);
    out.live = false; // an image answer ends with the image
    return out;
}

} // namespace korvelux::alpaca
