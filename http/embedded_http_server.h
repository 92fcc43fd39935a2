// embedded_http_server.h: an HTTP/1.1 server for a small machine on a shared network, on libmicrohttpd.
#pragma once

#include "connection_watch.h"
#include "http_exchange.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace korvelux::http {

struct ServerLimits {
    ConnectionLimits connections;
    // Request handlers run on these threads; connections waiting for a request or sending an answer cost none.
    // One of them is kept for reads (GET, HEAD), so they never wait behind commands.
    std::size_t workers = 4;
    // Requests read in full and waiting for a worker, in each lane (reads, commands; see WorkerPool), half of them
    // from one address at most; one more is answered 503 at once and its connection closed.
    std::size_t maxQueuedRequests = 64;
    // Each connection's own memory, which holds its request line and headers: a request whose head does not fit
    // in it is refused (431, or 414 for the line) and the connection closed.
    std::size_t connectionMemoryBytes = 32 * 1024;
    std::size_t maxBodyBytes = 64 * 1024;
    // Streaming answers (live images, events) open at once; one more is answered 503.
    std::size_t maxStreams = 4;
};

class EmbeddedHttpServer {
  public:
    // Runs on the event thread once a request's headers are in, before its body is read; must not block. An
    // answer given here is sent at once and the connection closed, the body unread (authentication, refusals).
    using Screen = std::function<std::optional<Response>(const Request &)>;
    // Runs on a worker thread with the whole request.
    using Handler = std::function<Response(Request &)>;

    EmbeddedHttpServer(Handler handler, Screen screen, ServerLimits limits = {});
    ~EmbeddedHttpServer(); // stop()
    EmbeddedHttpServer(const EmbeddedHttpServer &) = delete;
    EmbeddedHttpServer &operator=(const EmbeddedHttpServer &) = delete;

    // Binds the listening socket (IPv4 or IPv6 address; "::" takes IPv4 too); port 0 takes a free port. Returns
    // the port, or throws std::runtime_error.
    int listen(const std::string &address, int port);
    // Starts serving on the event thread and the workers; throws std::runtime_error when it cannot.
    void start();
    // From any thread but a handler's: ends serving within the time the running handlers take. Requests still
    // queued are answered 503, streams ended, every connection closed. Idempotent.
    void stop();

    struct Impl; // the libmicrohttpd side, in the .cpp

  private:
    std::unique_ptr<Impl> impl_;
};

// Percent-decodes a URL path ('+' stays '+'); empty when an escape is broken or decodes to NUL.
std::optional<std::string> decodePath(std::string_view text);

} // namespace korvelux::http
