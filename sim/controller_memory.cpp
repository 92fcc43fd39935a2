// controller_memory.cpp: load requests into the controller's memory, and the image check at CPU release.
#include "sim/controller_memory.h"

#include "wire/firmware_image.h"
#include "wire/request_codes.h"

#include <algorithm>

namespace korvelux::sim {

namespace {
// Set holds the CPU and clear releases it; the other bits written to CPUCS are ignored.
constexpr std::uint8_t CPUCS_RESET_BIT = 0x01;

// The memory the firmware image leaves behind when loaded in table order.
struct ImageMemory {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(ControllerMemory::SIZE);
    std::vector<bool> covered = std::vector<bool>(ControllerMemory::SIZE);
};

// Built on first use and shared by all controllers. C++ guards the initialization of a local
// static, which matters because each camera model locks only its own state.
const ImageMemory &imageMemory() {
    static const ImageMemory image = [] {
        ImageMemory m;
        // A record with a nonzero type ends the table. Where records overlap, the later one's
        // bytes win.
        for (const FirmwareRecord *r = firmwareImage; r->type == 0; ++r) {
            const unsigned length = std::min<unsigned>(r->length, sizeof r->data);
            for (unsigned i = 0; i < length; ++i) {
                const auto address = static_cast<std::uint16_t>(r->address + i);
                m.bytes[address] = r->data[i];
                m.covered[address] = true;
            }
        }
        return m;
    }();
    return image;
}
} // namespace

void ControllerMemory::reset() {
    std::fill(memory_.begin(), memory_.end(), 0);
    std::fill(written_.begin(), written_.end(), false);
    writes_.clear();
    cpuHeld_ = false;
}

// Bytes are taken in order, so one request may carry data and CPU changes; the event returned is
// the last change. CPUCS bytes are recorded in writes_ but not in memory_ or written_.
CpuEvent ControllerMemory::write(std::uint16_t address, std::span<const std::uint8_t> data) {
    writes_.push_back({address, {data.begin(), data.end()}});
    CpuEvent event = CpuEvent::None;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const auto at = static_cast<std::uint16_t>(address + i);
        if (at != CPUCS_ADDRESS) {
            memory_[at] = data[i];
            written_[at] = true;
            continue;
        }
        const bool hold = (data[i] & CPUCS_RESET_BIT) != 0;
        // Holding a CPU already held changes nothing, so a repeated hold does not discard what was
        // loaded since the first.
        if (hold && !cpuHeld_) {
            // A new load begins: only what is written from now on counts.
            std::fill(written_.begin(), written_.end(), false);
            cpuHeld_ = true;
            event = CpuEvent::Held;
        } else if (!hold && cpuHeld_) {
            cpuHeld_ = false;
            event = holdsFirmwareImage() ? CpuEvent::StartedImage : CpuEvent::StartedOther;
        }
    }
    return event;
}

bool ControllerMemory::holdsFirmwareImage() const {
    const ImageMemory &image = imageMemory();
    for (std::uint32_t a = 0; a < SIZE; ++a) {
        // Coverage must agree both ways: a missing image byte fails, and so does a stray byte
        // outside the image.
        if (written_[a] != image.covered[a]) return false;
        if (written_[a] && memory_[a] != image.bytes[a]) return false;
    }
    return true;
}

} // namespace korvelux::sim
