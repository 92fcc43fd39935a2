// fuzz_input.h: reading small numbers off a fuzzer's bytes, zero once they run out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvelux::fuzz {

class FuzzInput {
  public:
    explicit FuzzInput(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool empty() const { return next_ >= bytes_.size(); }
    std::uint8_t byte() { return empty() ? 0 : bytes_[next_++]; }
    std::uint16_t word() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }
    // A value in [0, count).
    unsigned below(unsigned count) { return count == 0 ? 0 : byte() % count; }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t next_ = 0;
};

} // namespace korvelux::fuzz
