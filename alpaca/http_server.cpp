// http_server.cpp: cpp-httplib set up for Alpaca: every method reaches the router; limits and the password first.
#include "http_server.h"

#include "task_queue.h"

#include <stdexcept>

namespace korvelux::alpaca {

namespace {

// Everything the server itself refuses gets a short plain-text reason.
std::string reasonFor(int status) {
    switch (status) {
    case 400:
        return "malformed request";
    case 401:
        return "authentication required";
    case 404:
        return "no such path";
    case 413:
        return "request body too large";
    case 414:
        return "request line too long";
    case 415:
        return "compressed request bodies are not accepted";
    case 503:
        return "the server is busy; try again";
    default:
        return "request failed";
    }
}

} // namespace

HttpServer::HttpServer(Router &router, std::optional<BasicAuth> auth, HttpLimits limits)
    : router_(router), auth_(std::move(auth)) {
    server_.new_task_queue = [limits] { return new BoundedTaskQueue(limits.threads, limits.maxQueuedConnections); };
    server_.set_payload_max_length(limits.maxBodyBytes);
    server_.set_read_timeout(5, 0);
    server_.set_write_timeout(30, 0); // a full frame as JSON to a slow client
    server_.set_keep_alive_max_count(1000);
    server_.set_keep_alive_timeout(5);

    server_.set_pre_routing_handler([this](const httplib::Request &request, httplib::Response &response) {
        if (servingOverflow()) {
            response.status = 503;
            response.set_header("Connection", "close");
            response.set_content(reasonFor(503) + "\n", "text/plain; charset=utf-8");
            return httplib::Server::HandlerResponse::Handled;
        }
        // A request without Content-Length or chunked encoding has no body, but cpp-httplib would read a PUT's
        // body until the connection closes, holding a bodyless PUT (curl -X PUT) for the whole read time-out and
        // then refusing it. The header it lacks is added before the body is read. The request object is the
        // library's own, not const; only the handler's view of it is.
        if (!request.has_header("Content-Length") && !request.has_header("Transfer-Encoding"))
            const_cast<httplib::Request &>(request).headers.emplace("Content-Length", "0");
        // Refusals come before the body is read; the connection is closed so an unread body cannot be taken
        // for the next request.
        if (auth_ && !auth_->accepts(request.get_header_value("Authorization"))) {
            response.status = 401;
            response.set_header("WWW-Authenticate", BASIC_AUTH_CHALLENGE);
            response.set_header("Connection", "close");
            response.set_content(reasonFor(401) + "\n", "text/plain; charset=utf-8");
            return httplib::Server::HandlerResponse::Handled;
        }
        // A compressed body would be inflated past the size limit, which counts the bytes on the wire.
        const std::string encoding = request.get_header_value("Content-Encoding");
        if (!encoding.empty() && encoding != "identity") {
            response.status = 415;
            response.set_header("Connection", "close");
            response.set_content(reasonFor(415) + "\n", "text/plain; charset=utf-8");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    const auto handler = [this](const httplib::Request &request, httplib::Response &response) {
        serve(request, response);
    };
    server_.Get(".*", handler);
    server_.Put(".*", handler);
    server_.Post(".*", handler);
    server_.Delete(".*", handler);
    server_.Patch(".*", handler);
    server_.Options(".*", handler);
    server_.set_error_handler([](const httplib::Request &, httplib::Response &response) {
        if (response.body.empty()) response.set_content(reasonFor(response.status) + "\n", "text/plain; charset=utf-8");
    });
    server_.set_exception_handler([](const httplib::Request &, httplib::Response &response, std::exception_ptr) {
        response.status = 500;
        response.set_content("internal error\n", "text/plain; charset=utf-8");
    });
}

int HttpServer::bind(const std::string &address, int port) {
    const int bound = port == 0 ? server_.bind_to_any_port(address) : (server_.bind_to_port(address, port) ? port : -1);
    if (bound <= 0)
        throw std::runtime_error("cannot listen on " + address + " port " + std::to_string(port) +
                                 " (in use, or not an address of this machine?)");
    return bound;
}

bool HttpServer::run() { return server_.listen_after_bind(); }

void HttpServer::stop() { server_.stop(); }

void HttpServer::serve(const httplib::Request &request, httplib::Response &response) {
    HttpRequest in;
    // HEAD is answered as GET; cpp-httplib leaves the body out.
    in.method = request.method == "HEAD" ? "GET" : request.method;
    in.path = request.path;
    const std::size_t question = request.target.find('?');
    if (question != std::string::npos) in.query = request.target.substr(question + 1);
    in.body = request.body;
    in.contentType = request.get_header_value("Content-Type");
    in.accept = request.get_header_value("Accept");
    HttpAnswer answer = router_.handle(in);
    response.status = answer.status;
    response.body = std::move(answer.body); // a full frame as JSON is large: moved, not copied
    response.set_header("Content-Type", answer.contentType);
}

} // namespace korvelux::alpaca
