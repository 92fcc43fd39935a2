// guarded_output.h: room for exactly the bytes a routine may write, with canary bytes on both sides to see a write
// outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korvelux::test {

class GuardedOutput {
  public:
    static constexpr std::uint8_t CANARY = 0xA5;
    static constexpr std::size_t GUARD = 64;

    explicit GuardedOutput(std::size_t bytes) : bytes_(bytes), storage_(bytes + 2 * GUARD, CANARY) {}
    std::uint8_t *data() { return storage_.data() + GUARD; }
    std::vector<std::uint8_t> payload() const {
        return std::vector<std::uint8_t>(storage_.begin() + GUARD, storage_.end() - GUARD);
    }
    // Empty when neither guard was touched, else where it was.
    std::string guardDamage() const {
        for (std::size_t i = 0; i < storage_.size(); ++i) {
            if (i >= GUARD && i < GUARD + bytes_) continue;
            if (storage_[i] != CANARY)
                return i < GUARD ? "wrote " + std::to_string(GUARD - i) + " bytes before its output"
                                 : "wrote at byte " + std::to_string(i - GUARD) + " of an output of " +
                                       std::to_string(bytes_);
        }
        return {};
    }

  private:
    std::size_t bytes_;
    std::vector<std::uint8_t> storage_;
};

} // namespace korvelux::test
