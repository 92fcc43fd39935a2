// json_answer.h: the live view's JSON answers, never cached, and the check that a change was sent by its own page.
#pragma once

#include "http/http_exchange.h"

#include <optional>
#include <string>

namespace korvelux::live {

http::Response jsonAnswer(int status, std::string body);
// {"error": message}
http::Response problemAnswer(int status, const std::string &message);

// Another site open in the same browser may send this server a form or a plain fetch, which needs no consent of
// ours: only a JSON body (which a browser sends across sites only after asking, and we never agree) and, when the
// browser names the page's origin, this server's own are taken. The refusal, or nothing when the change may go on.
std::optional<http::Response> refusedChange(const http::Request &request);

} // namespace korvelux::live
