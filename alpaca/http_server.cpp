// http_server.cpp: what the Alpaca server refuses before a body is read, and requests turned into router calls.
#include "http_server.h"

namespace korvelux::alpaca {

HttpServer::HttpServer(Router &router, std::optional<http::BasicAuth> auth, http::ServerLimits limits)
    : router_(router), auth_(std::move(auth)),
      server_([this](http::Request &request) { return serve(request); },
              [this](const http::Request &request) { return screen(request); }, limits) {}

int HttpServer::bind(const std::string &address, int port) { return server_.listen(address, port); }

void HttpServer::start() { server_.start(); }

void HttpServer::stop() { server_.stop(); }

std::optional<http::Response> HttpServer::screen(const http::Request &request) const {
    if (auth_ && !auth_->accepts(request.header("Authorization"))) {
        http::Response refusal = http::Response::text(401, "authentication required");
        refusal.headers.emplace_back("WWW-Authenticate", http::basicAuthChallenge("korvelux-alpaca"));
        return refusal;
    }
    // A compressed body would be inflated past the size limit, which counts the bytes on the wire.
    const std::string encoding = request.header("Content-Encoding");
    if (!encoding.empty() && encoding != "identity")
        return http::Response::text(415, "compressed request bodies are not accepted");
    return std::nullopt;
}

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
