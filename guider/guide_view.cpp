// guide_view.cpp: the guiding page's endpoints and the steps it shows.
#include "guide_view.h"

#include "guide_view_page.h"

#include "http/embedded_http_server.h"
#include "http/request_screen.h"

#include <cmath>

namespace korvelux::guider {
namespace {

using nlohmann::json;

// Keeps the recent guide steps and answers the browser's polls from them. Events come in through
// take, on whichever thread the guider sends them from, and requests through serve on the server's
// workers; mutex_ guards the steps and the last event between the two. State, lock position and
// star image are asked of the guider itself at each request. The constructor starts the server
// last, and the destructor unsubscribes before it stops the server.
http::Response jsonAnswer(const json &value) {
    http::Response r;
    r.contentType = "application/json";
    r.headers.emplace_back("Cache-Control", "no-store");
    // The replace handler turns invalid UTF-8 into a replacement character; the default one would
    // throw in the middle of a request.
    r.body = value.dump(-1, ' ', false, json::error_handler_t::replace);
    return r;
}

} // namespace

GuideView::GuideView(Guider &guider, const std::string &bind, unsigned port) : guider_(guider) {
    http::RequestScreen screen;
    screen.hosts = http::HostAllowList::forThisMachine({});
    http::ServerLimits limits;
    limits.connections.maxConnections = 32;
    limits.connections.maxPerAddress = 16;
    limits.workers = 2;
    server_ = std::make_unique<http::EmbeddedHttpServer>(
        [this](http::Request &r) { return serve(r); }, [screen](const http::Request &r) { return screen(r); }, limits);
    // The port is taken from what listen returns, so port() is right even when 0 was asked for.
    port_ = unsigned(server_->listen(bind, int(port)));
    listener_ = guider_.addListener([this](const GuideEvent &e) { take(e); });
    server_->start();
}

GuideView::~GuideView() {
    guider_.removeListener(listener_);
    server_->stop();
}

void GuideView::take(const GuideEvent &e) {
    // Routine events that can come with nearly every frame would push the last telling one out of
    // lastEvent_.
    if (e.name == "LoopingExposures" || e.name == "StateChanged" || e.name == "Settling") return;
    std::lock_guard lock(mutex_);
    lastEvent_ = e.name;
    // A new run starts an empty graph and RMS. Resuming after a pause sends no StartGuiding, so
    // its steps are kept.
    if (e.name == "StartGuiding") steps_.clear();
    if (e.name != "GuideStep") return;
    const json &a = e.attributes;
    steps_.push_back({{"frame", a["Frame"]},
                      {"time", a["Time"]},
                      {"ra", a["RADistanceRaw"]},
                      {"dec", a["DECDistanceRaw"]},
                      {"raMs", a["RADuration"]},
                      {"raDir", a["RADirection"]},
                      {"decMs", a["DECDuration"]},
                      {"decDir", a["DECDirection"]}});
    if (steps_.size() > KEPT_STEPS) steps_.pop_front();
}

std::string GuideView::status() const {
    // The guider's own lock is taken before the view's, never inside it: the guider holds its lock while it sends
    // the events the view takes.
    const double scale = guider_.pixelScale();
    const auto lock = guider_.lockPosition();
    const char *state = appStateName(guider_.state());
    std::lock_guard guard(mutex_);
    double ra = 0, dec = 0;
    std::size_t n = 0;
    // Walks back from the newest step: with 12 steps kept n ends at 12, with 300 at RMS_STEPS, 50.
    for (auto it = steps_.rbegin(); it != steps_.rend() && n < RMS_STEPS; ++it, ++n) {
        ra += std::pow((*it)["ra"].get<double>(), 2);
        dec += std::pow((*it)["dec"].get<double>(), 2);
    }
    json rms = nullptr;
    if (n > 0) {
        // The RMS is taken about the lock, not about the mean, so a steady offset counts in full:
        // errors of 3 and 4 give sqrt(25 / 2) = 3.54.
        const double r = std::sqrt(ra / n), d = std::sqrt(dec / n);
        rms = {{"ra", r}, {"dec", d}, {"total", std::hypot(r, d)}, {"frames", n}};
    }
    return json{{"state", state},
                {"pixelScale", scale > 0 ? json(scale) : json(nullptr)},
                {"lock", lock ? json::array({lock->x, lock->y}) : json(nullptr)},
                {"lastEvent", lastEvent_},
                {"rms", rms},
                {"steps", json(steps_)}}
        .dump(-1, ' ', false, json::error_handler_t::replace);
}

http::Response GuideView::serve(const http::Request &request) {
    if (request.method != "GET" && request.method != "HEAD") return http::Response::text(405, "GET only");
    if (request.path == "/") {
        http::Response r;
        r.contentType = "text/html; charset=utf-8";
        r.body = GUIDE_VIEW_PAGE;
        return r;
    }
    if (request.path == "/status") {
        // Used for its headers alone. status() is JSON text already, and passing it through
        // jsonAnswer would send it as one quoted string.
        http::Response r = jsonAnswer(nullptr);
        r.body = status();
        return r;
    }
    if (request.path == "/star") {
        // 48 image pixels fill the page's 192-pixel canvas at 4 screen pixels each.
        const auto image = guider_.starImage(48);
        if (!image) return jsonAnswer(nullptr);
        return jsonAnswer({{"width", image->width},
                           {"height", image->height},
                           {"star", {image->star.x, image->star.y}},
                           {"pixels", image->pixels}});
    }
    return http::Response::text(404, "not found");
}

} // namespace korvelux::guider
