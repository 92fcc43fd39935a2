// guide_view.h: the guiding page in a browser: the guide star, the RA/Dec error graph in pixels and arc-seconds, the
// RMS, the corrections and the state, served on the embedded HTTP server.
#pragma once

#include "guider.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace korvelux::http {
class EmbeddedHttpServer;
struct Request;
struct Response;
} // namespace korvelux::http

namespace korvelux::guider {

// Serves GET / (the page), /status (JSON: the state, the last guide steps, the RMS) and /star (JSON: the pixels
// about the guide star). Only names of this machine are answered (a page of another site cannot read it through
// DNS rebinding).
class GuideView {
  public:
    // Listens on bind:port at once (port 0 takes a free one); throws std::runtime_error when it cannot.
    GuideView(Guider &guider, const std::string &bind, unsigned port);
    ~GuideView();
    GuideView(const GuideView &) = delete;
    GuideView &operator=(const GuideView &) = delete;
    unsigned port() const { return port_; }

    // The guide steps kept for the graph and the RMS.
    static constexpr std::size_t KEPT_STEPS = 300;
    static constexpr std::size_t RMS_STEPS = 50;

  private:
    void take(const GuideEvent &event);
    http::Response serve(const http::Request &request);
    std::string status() const;

    Guider &guider_;
    mutable std::mutex mutex_;
    std::deque<nlohmann::json> steps_;
    std::string lastEvent_;
    unsigned port_ = 0;
    unsigned listener_ = 0;
    std::unique_ptr<http::EmbeddedHttpServer> server_;
};

} // namespace korvelux::guider
