// rpc_params.h: the PHD2 methods' parameters, given by position (as Ekos sends them) or by name (as NINA does).
#pragma once

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

namespace korvelux::guider {

// A JSON-RPC error: the code and message the answer carries.
struct RpcError : std::runtime_error {
    int code;
    RpcError(int c, const std::string &message) : std::runtime_error(message), code(c) {}
};
inline constexpr int RPC_PARSE_ERROR = -32700;
inline constexpr int RPC_INVALID_REQUEST = -32600;
inline constexpr int RPC_METHOD_NOT_FOUND = -32601;
inline constexpr int RPC_INVALID_PARAMS = -32602;
// What PHD2 answers for a command it could not carry out.
inline constexpr int RPC_FAILED = 1;

// The parameter at this position of an array, or of this name in an object; null when not given.
inline const nlohmann::json *parameter(const nlohmann::json &params, std::size_t index, const char *name) {
    if (params.is_array()) return index < params.size() ? &params[index] : nullptr;
    if (params.is_object()) {
        const auto it = params.find(name);
        return it == params.end() ? nullptr : &*it;
    }
    return nullptr;
}

inline double numberParameter(const nlohmann::json &params, std::size_t index, const char *name,
                              std::optional<double> fallback = std::nullopt) {
    const nlohmann::json *p = parameter(params, index, name);
    if (!p || p->is_null()) {
        if (fallback) return *fallback;
        throw RpcError(RPC_INVALID_PARAMS, std::string("expected a number for ") + name);
    }
    if (!p->is_number()) throw RpcError(RPC_INVALID_PARAMS, std::string("expected a number for ") + name);
    const double v = p->get<double>();
    if (!std::isfinite(v)) throw RpcError(RPC_INVALID_PARAMS, std::string("expected a finite number for ") + name);
    return v;
}

inline bool boolParameter(const nlohmann::json &params, std::size_t index, const char *name,
                          std::optional<bool> fallback = std::nullopt) {
    const nlohmann::json *p = parameter(params, index, name);
    if (!p || p->is_null()) {
        if (fallback) return *fallback;
        throw RpcError(RPC_INVALID_PARAMS, std::string("expected true or false for ") + name);
    }
    if (!p->is_boolean()) throw RpcError(RPC_INVALID_PARAMS, std::string("expected true or false for ") + name);
    return p->get<bool>();
}

inline std::string stringParameter(const nlohmann::json &params, std::size_t index, const char *name,
                                   std::optional<std::string> fallback = std::nullopt) {
    const nlohmann::json *p = parameter(params, index, name);
    if (!p || p->is_null()) {
        if (fallback) return *fallback;
        throw RpcError(RPC_INVALID_PARAMS, std::string("expected a string for ") + name);
    }
    if (!p->is_string()) throw RpcError(RPC_INVALID_PARAMS, std::string("expected a string for ") + name);
    return p->get<std::string>();
}

} // namespace korvelux::guider
