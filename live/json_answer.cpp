// json_answer.cpp: JSON answers with nlohmann-json.
#include "json_answer.h"

#include <nlohmann/json.hpp>

namespace korvelux::live {

// Builds the JSON answers; refusedChange() returns its refusals through problemAnswer(), and that
// through jsonAnswer(), so all are uncached.
http::Response jsonAnswer(int status, std::string body) {
    http::Response r;
    r.status = status;
    r.contentType = "application/json";
    r.body = std::move(body);
    r.headers.emplace_back("Cache-Control", "no-store");
    return r;
}

http::Response problemAnswer(int status, const std::string &message) {
    return jsonAnswer(status, nlohmann::json{{"error", message}}.dump());
}

std::optional<http::Response> refusedChange(const http::Request &request) {
    const std::string type = request.header("Content-Type");
    // Parameters are cut off: "application/json; charset=utf-8" passes, and without a semicolon
    // the whole value is compared, case included.
    if (type.substr(0, type.find(';')) != "application/json")
        return problemAnswer(415, "changes are sent as application/json");
    const std::string origin = request.header("Origin");
    if (!origin.empty() && origin != "http://" + request.header("Host"))
        return problemAnswer(403, "changes are taken only from this server's own page");
    return std::nullopt;
}

} // namespace korvelux::live
