// router.cpp: dispatches the management API, the setup pages and the camera's members.
#include "router.h"

#include "errors.h"
#include "image_answer_stream.h"
#include "image_bytes.h"
#include "parameters.h"

#include <charconv>

namespace korvelux::alpaca {

namespace {

// Routes a request by its path to a device member, the management API or the setup page, and turns
// whatever happens into an HttpAnswer. Device and management requests have their method and
// parameters checked first; only then is a number drawn from the shared transaction counter and
// put in the JSON envelope. A BadRequest becomes a 400, a DeviceError a 200 that carries the
// error, and any other standard exception a 500. Camera images take a separate way out, as a
// stream instead of a body.
constexpr std::string_view API_PREFIX = "/api/v1/";
// Both prefixes end in a slash, so what handle passes on has no leading one:
// "/management/v1/description" becomes "v1/description".
constexpr std::string_view MANAGEMENT_PREFIX = "/management/";

HttpAnswer badRequest(const std::string &message) { return {400, "text/plain; charset=utf-8", message + "\n"}; }

// dump() throws on text that is not valid UTF-8; handle then answers 500.
HttpAnswer jsonAnswer(const nlohmann::json &document) { return {200, "application/json", document.dump()}; }

bool isFormBody(const HttpRequest &request) {
    const std::string_view type = request.contentType;
    // What follows a ';', such as a charset, is ignored, and a missing content type is taken as a
    // form.
    return type.empty() || type.substr(0, type.find(';')) == "application/x-www-form-urlencoded";
}

// Parameters travel in the query of a GET (names in any case) and in the form body of a PUT (names exact).
Parameters parametersOf(const HttpRequest &request) {
    if (request.method == "PUT") {
        if (!isFormBody(request)) throw BadRequest("PUT parameters must be sent as application/x-www-form-urlencoded");
        return Parameters::parse(request.body, NameCase::Exact);
    }
    // Both callers have turned away other methods by now, so this is a GET.
    return Parameters::parse(request.query);
}

} // namespace

std::string htmlEscape(std::string_view text) {
    std::string out;
    // One pass over the input, so the '&' of an inserted entity is not escaped again: "a<b"
    // becomes "a&lt;b".
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The members are initialised in the order the class declares them, so identity_ must stay
// declared before members_, which is built from it. The parameter identity has been moved from by
// then.
Router::Router(CameraDevice &device, ServerIdentity identity, FocuserDevice *focuser)
    : device_(device), identity_(std::move(identity)), members_(device_, identity_) {
    // An empty focuserMembers_ is what the rest of the router takes as having no focuser: its
    // paths, its device entry and its line on the setup page all depend on it.
    if (focuser != nullptr) focuserMembers_.emplace(*focuser, identity_);
}

HttpAnswer Router::handle(const HttpRequest &request) {
    try {
        const std::string_view path = request.path;
        // substr(0, n) of a shorter path is just that path, so short paths fail the comparison
        // without an exception.
        if (path.substr(0, API_PREFIX.size()) == API_PREFIX) return device(request, path.substr(API_PREFIX.size()));
        if (path.substr(0, MANAGEMENT_PREFIX.size()) == MANAGEMENT_PREFIX)
            return management(request, path.substr(MANAGEMENT_PREFIX.size()));
        if (path == "/" || path == "/setup" || path == "/setup/v1/camera/0/setup" ||
            (focuserMembers_ && path == "/setup/v1/focuser/0/setup")) {
            if (request.method != "GET") return badRequest("the setup page is read with GET");
            return setupPage();
        }
        return badRequest("no such path: " + request.path);
    } catch (const BadRequest &e) {
        // Must stay ahead of the general handler, which would answer 500 for any exception derived
        // from std::exception.
        return badRequest(e.what());
    } catch (const std::exception &e) {
        return {500, "text/plain; charset=utf-8", std::string("internal error: ") + e.what() + "\n"};
    }
}

HttpAnswer Router::management(const HttpRequest &request, std::string_view rest) {
    if (request.method != "GET") return badRequest("the management API is read with GET");
    const Parameters parameters = parametersOf(request);
    const std::uint32_t clientTid = parameters.clientTransactionId();
    // Called only for its check: a malformed ClientID is refused with 400, and the value itself is
    // not used.
    parameters.clientId();
    nlohmann::json value;
    if (rest == "apiversions") {
        value = nlohmann::json::array({ALPACA_API_VERSION});
    } else if (rest == "v1/description") {
        value = {{"ServerName", identity_.serverName},
                 {"Manufacturer", identity_.manufacturer},
                 {"ManufacturerVersion", identity_.version},
                 {"Location", identity_.location}};
    } else if (rest == "v1/configureddevices") {
        // The explicit array keeps the answer a list when the camera is its only entry.
        value = nlohmann::json::array({{{"DeviceName", identity_.deviceName},
                                        {"DeviceType", "Camera"},
                                        {"DeviceNumber", 0},
                                        {"UniqueID", identity_.uniqueId}}});
        // Device numbers count within a type, so the focuser is number 0 as well.
        if (focuserMembers_)
            value.push_back({{"DeviceName", identity_.focuserName},
                             {"DeviceType", "Focuser"},
                             {"DeviceNumber", 0},
                             {"UniqueID", identity_.focuserUniqueId}});
    } else {
        return badRequest("no such management path: " + request.path);
    }
    // Drawn after the path has been recognised, so an unknown path uses up no transaction number.
    nlohmann::json answer = envelope(clientTid, transactions_.next());
    answer["Value"] = std::move(value);
    return jsonAnswer(answer);
}

HttpAnswer Router::device(const HttpRequest &request, std::string_view rest) {
    // camera/{number}/{member}: exactly three elements.
    const std::size_t slash1 = rest.find('/');
    // A missing first slash is carried over as npos. Adding 1 to it would wrap to 0 and search
    // from the start again.
    const std::size_t slash2 = slash1 == std::string_view::npos ? slash1 : rest.find('/', slash1 + 1);
    // Refuses both "camera/0" and "camera/0/a/b". The path is already decoded, so an escaped slash
    // counts as a separator too.
    if (slash2 == std::string_view::npos || rest.find('/', slash2 + 1) != std::string_view::npos)
        return badRequest("device paths are /api/v1/{device_type}/{device_number}/{member}");
    const std::string_view type = rest.substr(0, slash1);
    // For "camera/0/name" the slashes are at 6 and 8, which leaves 8 - 6 - 1 = 1 character, the
    // "0".
    const std::string_view number = rest.substr(slash1 + 1, slash2 - slash1 - 1);
    const std::string_view memberName = rest.substr(slash2 + 1);
    const bool focuser = type == "focuser" && focuserMembers_;
    if (type != "camera" && !focuser)
        return badRequest("this server has no device of type '" + std::string(type) + "'" +
                          (type == "focuser" ? " (a focuser is served with the simulated rig only)" : ""));
    unsigned long long deviceNumber = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), deviceNumber);
    // Catches an empty number, a sign, trailing text and overflow. Leading zeros pass, so "00" is
    // device 0.
    if (number.empty() || error != std::errc{} || end != number.data() + number.size())
        return badRequest("the device number must be a whole number, not '" + std::string(number) + "'");
    if (deviceNumber != 0)
        return badRequest("there is no " + std::string(type) + " number " + std::string(number) +
                          "; the only one is 0");
    const DeviceMember *member = focuser ? focuserMembers_->find(memberName) : members_.find(memberName);
    if (member == nullptr)
        return badRequest("the " + std::string(type) + " has no member '" + std::string(memberName) + "'");
    const MemberHandler *handler = nullptr;
    if (request.method == "GET")
        handler = member->get ? &member->get : nullptr;
    else if (request.method == "PUT")
        handler = member->put ? &member->put : nullptr;
    // Decided before the parameters are read, so a wrong method is reported ahead of any fault in
    // them. A member offers GET, PUT or both, and the message names one it has.
    if (handler == nullptr)
        return badRequest("'" + std::string(memberName) + "' cannot be used with " + request.method + "; use " +
                          (member->get ? "GET" : "PUT"));

    const Parameters parameters = parametersOf(request);
    const std::uint32_t clientTid = parameters.clientTransactionId();
    parameters.clientId();
    // The handler found above serves here only to prove that the method is allowed; the image is
    // answered by imageArray, because it is streamed and may be binary.
    if (!focuser && (memberName == "imagearray" || memberName == "imagearrayvariant"))
        return imageArray(request, clientTid);

    // The transaction number is taken once the request is known to be well formed, so numbers rise by one per
    // answered transaction.
    try {
        // Runs before the number is drawn. If it throws DeviceError, the catch below draws one
        // instead, so either way the transaction takes exactly one.
        const std::optional<nlohmann::json> value = (*handler)(parameters);
        nlohmann::json answer = envelope(clientTid, transactions_.next());
        // A handler with nothing to return leaves the Value key out altogether, rather than
        // sending null.
        if (value) answer["Value"] = *value;
        return jsonAnswer(answer);
    } catch (const DeviceError &e) {
        // Still HTTP status 200: the client finds the failure in the envelope's error code and
        // message.
        return jsonAnswer(envelope(clientTid, transactions_.next(), e.code(), e.what()));
    }
}

// The Accept header chooses between ImageBytes and JSON, and an error goes out in the same form as
// the image would have. One transaction number is drawn on either path, after the device has
// replied.
HttpAnswer Router::imageArray(const HttpRequest &request, std::uint32_t clientTid) {
    const bool bytes = acceptsImageBytes(request.accept);
    std::shared_ptr<const LastImage> image;
    try {
        image = device_.image();
    } catch (const DeviceError &e) {
        const std::uint32_t serverTid = transactions_.next();
        if (!bytes) return jsonAnswer(envelope(clientTid, serverTid, e.code(), e.what()));
        const auto data = encodeImageBytesError(clientTid, serverTid, static_cast<int>(e.code()), e.what());
        // The encoded error is binary and may hold zero bytes, so the string is built from the
        // iterator range.
        return {200, std::string(IMAGE_BYTES_MEDIA_TYPE), std::string(data.begin(), data.end())};
    }
    const std::uint32_t serverTid = transactions_.next();
    HttpAnswer answer;
    answer.contentType = bytes ? std::string(IMAGE_BYTES_MEDIA_TYPE) : "application/json";
    // Turned into column order here, on a worker, once per image: the event thread only copies it out.
    answer.stream = std::make_shared<ImageAnswerStream>(
        bytes ? ImageAnswerStream::Form::ImageBytes : ImageAnswerStream::Form::Json,
        heldImages_.hold(image, imaging::mosaicView(image->pixels, image->width, image->height)), clientTid, serverTid);
    // The status keeps its default of 200 and body stays empty, since the stream takes its place.
    return answer;
}

HttpAnswer Router::setupPage() const {
    // Asked afresh for each page, so a reload shows the current state.
    const bool connected = device_.connected();
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
                       htmlEscape(identity_.serverName) + "</title></head>\n<body>\n<h1>" +
                       htmlEscape(identity_.serverName) + " " + htmlEscape(identity_.version) + "</h1>\n";
    page += "<p>Camera 0: " + htmlEscape(identity_.deviceName) + ", " + (connected ? "connected" : "not connected") +
            ".</p>\n";
    if (focuserMembers_)
        page += "<p>Focuser 0: " + htmlEscape(identity_.focuserName) +
                ", the simulated rig's; it moves the camera's focus.</p>\n";
    // The location is free text from the command line, so it is escaped like the other identity
    // texts; when empty, the whole line is dropped.
    if (!identity_.location.empty()) page += "<p>Location: " + htmlEscape(identity_.location) + "</p>\n";
    page += "<p>The server is set up on its command line (<code>korvelux-alpaca --help</code>): port, address, "
            "discovery and authentication. The camera has no settings kept between sessions; clients set "
            "binning, subframe and gain for each exposure.</p>\n</body></html>\n";
    return {200, "text/html; charset=utf-8", page};
}

} // namespace korvelux::alpaca
