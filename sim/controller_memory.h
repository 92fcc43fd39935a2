// controller_memory.h: the bare USB controller's memory, its load request and its CPU reset register.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace korvelux::sim {

// One load request (0xA0) as the controller received it.
struct MemoryWrite {
    std::uint16_t address = 0;
    std::vector<std::uint8_t> data;
    bool operator==(const MemoryWrite &) const = default;
};

// What a write to the CPU control register did.
enum class CpuEvent : std::uint8_t {
    None,         // no change of the CPU's state
    Held,         // the CPU is now held in reset
    StartedImage, // released with the carried image loaded exactly: the firmware starts
    StartedOther, // released with anything else in memory: nothing useful runs
};

// Not thread-safe: the camera model's lock guards it.
class ControllerMemory {
  public:
    static constexpr std::uint32_t SIZE = 0x10000;

    void reset();
    // A load request: data lands at address (wrapping at 64 KiB, as the
    // controller's 16-bit address does). Writes to CPUCS hold or release the
    // CPU; the returned event says what happened.
    CpuEvent write(std::uint16_t address, std::span<const std::uint8_t> data);

    bool cpuHeld() const { return cpuHeld_; }
    // Every load request since reset, in order.
    const std::vector<MemoryWrite> &writes() const { return writes_; }

  private:
    // True when the bytes written since the CPU was last held are exactly the
    // firmware image: every image byte with its value, nothing else.
    bool holdsFirmwareImage() const;

    std::vector<std::uint8_t> memory_ = std::vector<std::uint8_t>(SIZE);
    std::vector<bool> written_ = std::vector<bool>(SIZE);
    std::vector<MemoryWrite> writes_;
    bool cpuHeld_ = false;
};

} // namespace korvelux::sim
