// request_screen.cpp: the checks in their order: the name asked for, who asks, then what the body would cost.
#include "request_screen.h"

namespace korvelux::http {

std::optional<Response> RequestScreen::operator()(const Request &request) const {
    if (hosts && !hosts->allows(request.header("Host"))) {
        Response refusal = Response::text(421, "this server does not answer to that name");
        refusal.close = true;
        return refusal;
    }
    if (auth && !auth->accepts(request.header("Authorization"))) {
        Response refusal = Response::text(401, "authentication required");
        refusal.headers.emplace_back("WWW-Authenticate", basicAuthChallenge(realm));
        return refusal;
    }
    // A compressed body would be inflated past the size limit, which counts the bytes on the wire.
    const std::string encoding = request.header("Content-Encoding");
    if (!encoding.empty() && encoding != "identity")
        return Response::text(415, "compressed request bodies are not accepted");
    return std::nullopt;
}

} // namespace korvelux::http
