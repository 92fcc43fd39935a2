// rpc_params.h: the PHD2 methods' parameters, given by position (as Ekos sends them) or by name (as NINA does).
#pragma once

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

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

// A parameter of type T (double or bool): the fallback when it is not given (or null), an
// invalid-params error when it is of another type, or not given and no fallback.
template <class T>
T typedParameter(const nlohmann::json &params, std::size_t index, const char *name, std::optional<T> fallback) {
    const char *what = std::is_same_v<T, bool> ? "true or false" : "a finite number";
    const nlohmann::json *p = parameter(params, index, name);
    if ((!p || p->is_null()) && fallback) return *fallback;
    const bool typed =
        p && (std::is_same_v<T, bool> ? p->is_boolean() : p->is_number() && std::isfinite(p->get<double>()));
    if (!typed) throw RpcError(RPC_INVALID_PARAMS, std::string("expected ") + what + " for " + name);
    return p->get<T>();
}

inline double numberParameter(const nlohmann::json &params, std::size_t index, const char *name,
                              std::optional<double> fallback = std::nullopt) {
    return typedParameter<double>(params, index, name, fallback);
}
inline bool boolParameter(const nlohmann::json &params, std::size_t index, const char *name,
                          std::optional<bool> fallback = std::nullopt) {
    return typedParameter<bool>(params, index, name, fallback);
}
// The fallback is a C string (null: none): an optional string built at every call site is what GCC 12's
// maybe-uninitialized analysis misreads at -O1.
inline std::string stringParameter(const nlohmann::json &params, std::size_t index, const char *name,
                                   const char *fallback = nullptr) {
    const nlohmann::json *p = parameter(params, index, name);
    if ((!p || p->is_null()) && fallback != nullptr) return fallback;
    if (!p || !p->is_string()) throw RpcError(RPC_INVALID_PARAMS, std::string("expected a string for ") + name);
    return p->get<std::string>();
}

} // namespace korvelux::guider
