// phd2_methods.h: the PHD2 event server's methods, answered from the guider.
#pragma once

#include "guider.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace korvelux::guider {

struct MethodContext {
    // Called for the "shutdown" method; the guider's program ends.
    std::function<void()> shutdown;
};

// The result of one method call. Throws RpcError for an unknown method, bad parameters or a command the guider
// refused (code 1, with its reason).
nlohmann::json callMethod(Guider &guider, const std::string &method, const nlohmann::json &params,
                          const MethodContext &context);

// Standard base64 of the bytes, as get_star_image sends its pixels.
std::string base64(const std::uint8_t *bytes, std::size_t size);

} // namespace korvelux::guider
