// request_screen.h: what a server refuses once a request's headers are in, before its body is read: a name it
// does not answer to, missing credentials, a compressed body.
#pragma once

#include "basic_auth.h"
#include "host_allow_list.h"
#include "http_exchange.h"

#include <optional>
#include <string>

namespace korvelux::http {

struct RequestScreen {
    // When set, a request whose Host is not on the list is answered 421 (a browser sent it under another name).
    std::optional<HostAllowList> hosts;
    // When set, every request must carry these credentials (401, with a challenge naming realm).
    std::optional<BasicAuth> auth;
    std::string realm = "korvelux";

    // The refusal, or nothing when the request may go on.
    std::optional<Response> operator()(const Request &request) const;
};

} // namespace korvelux::http
