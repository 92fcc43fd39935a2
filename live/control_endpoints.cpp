// control_endpoints.cpp: the controls' JSON read with nlohmann-json and checked whole before anything changes.
#include "control_endpoints.h"

#include "json_answer.h"

#include "korvelux/client/settings.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace korvelux::live {

namespace {

using nlohmann::json;

// The body as a JSON object, or the refusal.
std::optional<json> objectOf(const http::Request &request, std::optional<http::Response> &refusal) {
    refusal = refusedChange(request);
    if (refusal) return std::nullopt;
    // With exceptions turned off, malformed text gives a discarded value, which is not an object,
    // so it gets the same 400 as an array or a bare number.
    json body = json::parse(request.body, nullptr, false);
    if (!body.is_object()) {
        refusal = problemAnswer(400, "the body must be one JSON object");
        return std::nullopt;
    }
    return body;
}

// A coordinate on the sensor, in unbinned pixels.
std::optional<double> coordinateOf(const json &body, const char *name, unsigned size) {
    const auto it = body.find(name);
    if (it == body.end() || !it->is_number()) return std::nullopt;
    const double v = it->get<double>();
    // The upper end is excluded but fractions are allowed: for a size of 2048, 2047.5 passes and
    // 2048 does not.
    if (!std::isfinite(v) || v < 0 || v >= size) return std::nullopt;
    return v;
}

} // namespace

http::Response postRunning(LiveLoop &loop, const http::Request &request) {
    std::optional<http::Response> refusal;
    const auto body = objectOf(request, refusal);
    if (!body) return *refusal;
    const auto it = body->find("running");
    // The size test refuses extra keys, so a misspelt or unsupported setting is reported instead
    // of ignored.
    if (body->size() != 1 || it == body->end() || !it->is_boolean())
        return problemAnswer(400, "send {\"running\": true} or {\"running\": false}");
    loop.setRunning(it->get<bool>());
    // The answer reads the state back from the loop and does not echo the request.
    return jsonAnswer(200, json{{"running", loop.running()}}.dump());
}

http::Response postTarget(LiveLoop &loop, const http::Request &request) {
    std::optional<http::Response> refusal;
    const auto body = objectOf(request, refusal);
    if (!body) return *refusal;
    // contains comes before the lookup because operator[] on a const object requires the key to
    // exist. {"locked": true} does not match and ends in the 400 below.
    if (body->size() == 1 && body->contains("locked") && (*body)["locked"] == false) {
        loop.target().release();
        return jsonAnswer(200, json{{"locked", false}}.dump());
    }
    const auto x = coordinateOf(*body, "x", client::SENSOR_WIDTH);
    const auto y = coordinateOf(*body, "y", client::SENSOR_HEIGHT);
    // Both coordinates are judged before pick is called, so a bad y leaves the target as it was.
    if (body->size() != 2 || !x || !y)
        return problemAnswer(400, "send {\"x\", \"y\"} on the sensor (0 to 2047, 0 to 1535), or {\"locked\": false}");
    loop.target().pick(*x, *y);
    return jsonAnswer(200, json{{"locked", true}}.dump());
}

http::Response statusAnswer(const LiveFeed &feed, const LiveLoop &loop) {
    // The feed's text must be a JSON object, as a key is added to it; a "running" already there is
    // replaced by the loop's current state.
    json status = json::parse(feed.statusJson());
    status["running"] = loop.running();
    return jsonAnswer(200, status.dump());
}

} // namespace korvelux::live
