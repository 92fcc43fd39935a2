// router.h: one HTTP request in, one answer out: paths, methods, parameters, transaction numbers and errors.
#pragma once

#include "camera_device.h"
#include "camera_members.h"
#include "focuser_device.h"
#include "focuser_members.h"
#include "held_images.h"
#include "http/http_exchange.h"
#include "server_identity.h"
#include "transactions.h"

#include <memory>
#include <optional>
#include <string>

namespace korvelux::alpaca {

struct HttpRequest {
    std::string method; // GET, PUT, ...
    std::string path;   // decoded, without the query
    std::string query;  // the raw text after '?'
    std::string body;
    std::string contentType;
    std::string accept;
};

struct HttpAnswer {
    HttpAnswer() = default;
    HttpAnswer(int status_, std::string contentType_, std::string body_)
        : status(status_), contentType(std::move(contentType_)), body(std::move(body_)) {}
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::shared_ptr<http::ResponseStream> stream; // instead of body: an image, made while it is sent
};

// Paths are matched exactly, in lower case. Device members answer 200 with the error envelope; a request the
// server cannot interpret answers 400 with a plain-text reason and changes nothing; 500 means a fault of ours.
class Router {
  public:
    // With a focuser, it is served beside the camera as focuser 0.
    Router(CameraDevice &device, ServerIdentity identity, FocuserDevice *focuser = nullptr);
    HttpAnswer handle(const HttpRequest &request);

  private:
    HttpAnswer device(const HttpRequest &request, std::string_view rest);
    HttpAnswer management(const HttpRequest &request, std::string_view rest);
    HttpAnswer imageArray(const HttpRequest &request, std::uint32_t clientTid);
    HttpAnswer setupPage() const;

    CameraDevice &device_;
    ServerIdentity identity_;
    CameraMembers members_;
    std::optional<FocuserMembers> focuserMembers_;
    TransactionCounter transactions_;
    HeldImages heldImages_;
};

// Text for the body of an HTML page.
std::string htmlEscape(std::string_view text);

} // namespace korvelux::alpaca
