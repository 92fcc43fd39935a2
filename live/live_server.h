// live_server.h: the live view's HTTP side: the page, the image and metrics endpoints and the settings, on the
// embedded HTTP server.
#pragma once

#include "http/basic_auth.h"
#include "http/embedded_http_server.h"
#include "http/request_screen.h"
#include "live_feed.h"
#include "live_loop.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvelux::live {

// Viewers are the streams open at once (/stream.mjpg and /events; an open page holds one, its events): one more
// is answered 503.
inline constexpr std::size_t DEFAULT_MAX_VIEWERS = 8;
inline constexpr std::size_t MAX_MAX_VIEWERS = 64;
// A settings change is a small JSON object.
inline constexpr std::size_t MAX_SETTINGS_BYTES = 4096;

struct ServerOptions {
    std::size_t maxViewers = DEFAULT_MAX_VIEWERS;
    std::optional<http::BasicAuth> auth; // every request must carry these credentials when set
    // Without auth, the names (besides this machine's own) a browser may use to reach the server.
    std::vector<std::string> allowedHosts;
};

// GET / (and /live.js, /live.css), /stream.mjpg, /frame.jpg, /frame.fits, /metrics, /events, /status,
// /settings; POST /settings, /running, /target.
class LiveServer {
  public:
    LiveServer(LiveLoop &loop, std::shared_ptr<LiveFeed> feed, ServerOptions options);
    ~LiveServer(); // stop()
    LiveServer(const LiveServer &) = delete;
    LiveServer &operator=(const LiveServer &) = delete;

    // Binds the listening socket; port 0 takes a free port. Returns the port, or throws std::runtime_error.
    int bind(const std::string &address, int port);
    void start();
    // Ends serving: streams ended, connections closed. Idempotent.
    void stop();

  private:
    http::Response serve(http::Request &request);
    http::Response postSettings(const http::Request &request);
    std::optional<http::Response> refusedViewer() const;

    LiveLoop &loop_;
    std::shared_ptr<LiveFeed> feed_;
    ServerOptions options_;
    http::EmbeddedHttpServer server_;
};

// The address as it goes into a URL: an IPv6 address in brackets.
std::string urlOf(const std::string &address, int port);
// True for 127.0.0.0/8 and ::1, where only this machine can connect.
bool isLoopback(const std::string &address);

} // namespace korvelux::live
