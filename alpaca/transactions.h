// transactions.h: the answer envelope every JSON answer shares, and the server's transaction numbers.
#pragma once

#include "errors.h"

#include <atomic>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace korvelux::alpaca {

// ServerTransactionID: unique per answer, rising from 1, shared by all HTTP threads.
class TransactionCounter {
  public:
    std::uint32_t next() { return next_.fetch_add(1, std::memory_order_relaxed); }

  private:
    std::atomic<std::uint32_t> next_{1};
};

// ClientTransactionID, ServerTransactionID, ErrorNumber and ErrorMessage; the caller adds Value.
inline nlohmann::json envelope(std::uint32_t clientTransactionId, std::uint32_t serverTransactionId,
                               ErrorCode error = ErrorCode::None, const std::string &message = {}) {
    return nlohmann::json{{"ClientTransactionID", clientTransactionId},
                          {"ServerTransactionID", serverTransactionId},
                          {"ErrorNumber", static_cast<int>(error)},
                          {"ErrorMessage", message}};
}

} // namespace korvelux::alpaca
