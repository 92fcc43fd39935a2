// live_server.cpp: requests routed to the page, the feed and the loop's settings.
#include "live_server.h"

#include "control_endpoints.h"
#include "feed_stream.h"
#include "frame_download.h"
#include "json_answer.h"
#include "page_assets.h"

#include <arpa/inet.h>

#include <nlohmann/json.hpp>

namespace korvelux::live {

namespace {

http::ServerLimits limitsFor(const ServerOptions &options) {
    http::ServerLimits limits;
    limits.maxStreams = options.maxViewers;
    limits.maxBodyBytes = MAX_SETTINGS_BYTES;
    // A settings change waits for its first frame, so more than one worker, leaving others for the page's requests.
    limits.workers = 4;
    return limits;
}

http::Response streamAnswer(std::shared_ptr<http::ResponseStream> stream, std::string contentType) {
    http::Response r;
    r.contentType = std::move(contentType);
    r.stream = std::move(stream);
    r.live = true;
    r.headers.emplace_back("Cache-Control", "no-store");
    return r;
}

// Without a password, the page is open to whoever can reach it; a browser must then have reached it by one of this
// machine's own names, so another site that points its name here (DNS rebinding) is not served. With a password,
// the credentials guard it, whatever name the browser used.
http::RequestScreen screenFor(const ServerOptions &options) {
    http::RequestScreen screen;
    screen.auth = options.auth;
    screen.realm = "korvelux live";
    if (!options.auth) screen.hosts = http::HostAllowList::forThisMachine(options.allowedHosts);
    return screen;
}

} // namespace

LiveServer::LiveServer(LiveLoop &loop, std::shared_ptr<LiveFeed> feed, ServerOptions options)
    : loop_(loop), feed_(std::move(feed)), options_(std::move(options)),
      server_([this](http::Request &request) { return serve(request); }, screenFor(options_), limitsFor(options_)) {}

LiveServer::~LiveServer() { stop(); }

int LiveServer::bind(const std::string &address, int port) { return server_.listen(address, port); }

void LiveServer::start() { server_.start(); }

void LiveServer::stop() { server_.stop(); }

http::Response LiveServer::postSettings(const http::Request &request) {
    if (auto refusal = refusedChange(request)) return *refusal;
    const SettingsOutcome outcome = loop_.change(request.body);
    if (outcome.status == 200 || outcome.status == 202)
        return jsonAnswer(outcome.status, settingsJson(outcome.settings));
    // The settings in force beside the reason, so the page can show both.
    nlohmann::json answer = {{"error", outcome.problem},
                             {"settings", nlohmann::json::parse(settingsJson(outcome.settings))}};
    return jsonAnswer(outcome.status, answer.dump());
}

std::optional<http::Response> LiveServer::refusedViewer() const {
    // The HTTP layer caps streams too; this answer says which cap it is, for the page to show.
    if (feed_->viewers() < options_.maxViewers) return std::nullopt;
    http::Response r = http::Response::text(503, "this live view already has the most viewers it serves (" +
                                                     std::to_string(options_.maxViewers) +
                                                     ", --max-viewers); it starts here when another view closes");
    r.headers.emplace_back("Retry-After", "5");
    r.headers.emplace_back("Cache-Control", "no-store");
    return r;
}

http::Response LiveServer::serve(http::Request &request) {
    const std::string &path = request.path;
    if (request.method == "POST") {
        if (path == "/settings") return postSettings(request);
        if (path == "/running") return postRunning(loop_, request);
        if (path == "/target") return postTarget(loop_, request);
    }
    // HEAD is answered as GET; the HTTP layer leaves the body out.
    if (request.method != "GET" && request.method != "HEAD") {
        http::Response r = http::Response::text(405, "method not allowed");
        const bool changes = path == "/settings" || path == "/running" || path == "/target";
        r.headers.emplace_back("Allow", changes ? "GET, HEAD, POST" : "GET, HEAD");
        return r;
    }
    if (const auto asset = pageAsset(path)) {
        http::Response r;
        r.contentType = std::string(asset->contentType);
        r.body = std::string(asset->body);
        // The page runs only its own script and style: nothing from elsewhere, nothing inline.
        r.headers.emplace_back("Content-Security-Policy",
                               "default-src 'self'; img-src 'self' blob:; connect-src 'self'; frame-ancestors 'none'");
        r.headers.emplace_back("X-Content-Type-Options", "nosniff");
        return r;
    }
    if (path == "/settings") return jsonAnswer(200, settingsJson(loop_.settings()));
    // Browsers ask for an icon on their own; the page has none.
    if (path == "/favicon.ico") return http::Response::text(204, "");
    if (path == "/status") return statusAnswer(*feed_, loop_);
    if (path == "/frame.fits") return fitsDownload(*feed_);
    if (path == "/stream.mjpg" || path == "/events")
        if (auto refusal = refusedViewer()) return *refusal;
    if (path == "/stream.mjpg")
        return streamAnswer(std::make_shared<MjpegStream>(feed_),
                            std::string("multipart/x-mixed-replace; boundary=") + MJPEG_BOUNDARY);
    if (path == "/events") return streamAnswer(std::make_shared<EventStream>(feed_), "text/event-stream");
    if (path == "/frame.jpg" || path == "/metrics") {
        const auto frame = feed_->latest();
        if (!frame) {
            http::Response r = http::Response::text(503, "no frame yet");
            r.headers.emplace_back("Retry-After", "1");
            return r;
        }
        if (path == "/metrics") return jsonAnswer(200, frame->metricsJson);
        http::Response r;
        r.contentType = "image/jpeg";
        r.body = frame->jpeg;
        r.headers.emplace_back("Cache-Control", "no-store");
        r.headers.emplace_back("X-Frame-Sequence", std::to_string(frame->sequence));
        return r;
    }
    return http::Response::text(404, "not found");
}

std::string urlOf(const std::string &address, int port) {
    const bool v6 = address.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port) + "/";
}

bool isLoopback(const std::string &address) {
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

} // namespace korvelux::live
