// faults.h: the faults a test can switch on in the simulated camera, and the names ksim_set_fault takes.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace korvelux::sim {

// A value of 0 switches a fault off.
enum class Fault : std::uint8_t {
    ControlFail,       // every control request stalls
    FailRequest,       // requests with this code stall (-1: none)
    FirmwareVersion,   // query 99 answers this value
    NoVersionAnswer,   // query 99 stalls
    UnansweredRequest, // requests with this code get no answer at all (-1: none)
    TestPattern,       // frames carry the test pattern
    RedStar,           // the scene is one red star
    // Connection: enumeration, opening and the firmware load.
    NoCamera,          // nothing on the bus while set
    RefuseOpen,        // opening the device path fails
    RefuseInterface,   // the USB interface cannot be obtained
    DevicePathLength,  // the device path has this many characters
    NoReenumerate,     // after a good load it never comes back
    FirmwareWontStart, // a good load leaves it bare
    // Frames and the bulk pipe.
    Unplug,           // the device leaves the bus now
    UnplugAfterBytes, // ... once a frame has streamed N bytes
    Replug,           // leaves the bus now, back bare N ms later
    ReplugAtFrame,    // ... as frame N (from 1) starts, back 3 s later
    ShortFrame,       // frames stream N bytes fewer
    LongFrame,        // frames stream N bytes more
    StallReads,       // reads never end, pipe time-out ignored
    FailReads,        // reads end at once, failed (a halted endpoint)
    StuckOutPipe,     // the bulk OUT endpoint takes no bytes
    SlowStream,       // the stream runs N times slower
    // The scene.
    Defocus, // stars widen into discs of N pixels' radius
    Clouds,  // a cloud dims the sky for the next N ms
};
inline constexpr std::size_t FAULT_COUNT = static_cast<std::size_t>(Fault::Clouds) + 1;

struct FaultName {
    Fault fault;
    std::string_view name;
};

// The one place a fault's name lives: ksim_set_fault takes these. A new fault is its Fault and its row here, in the
// same order; the tests hold sim.h's comment, docs/simulator.md and the fuzz fixture's choices to this table.
inline constexpr std::array<FaultName, FAULT_COUNT> FAULT_NAMES{{
    {Fault::ControlFail, "control_fail"},
    {Fault::FailRequest, "fail_request"},
    {Fault::FirmwareVersion, "firmware_version"},
    {Fault::NoVersionAnswer, "no_version_answer"},
    {Fault::UnansweredRequest, "unanswered_request"},
    {Fault::TestPattern, "test_pattern"},
    {Fault::RedStar, "red_star"},
    {Fault::NoCamera, "no_camera"},
    {Fault::RefuseOpen, "refuse_open"},
    {Fault::RefuseInterface, "refuse_interface"},
    {Fault::DevicePathLength, "device_path_length"},
    {Fault::NoReenumerate, "no_reenumerate"},
    {Fault::FirmwareWontStart, "firmware_wont_start"},
    {Fault::Unplug, "unplug"},
    {Fault::UnplugAfterBytes, "unplug_after_bytes"},
    {Fault::Replug, "replug"},
    {Fault::ReplugAtFrame, "replug_at_frame"},
    {Fault::ShortFrame, "short_frame"},
    {Fault::LongFrame, "long_frame"},
    {Fault::StallReads, "stall_reads"},
    {Fault::FailReads, "fail_reads"},
    {Fault::StuckOutPipe, "stuck_out_pipe"},
    {Fault::SlowStream, "slow_stream"},
    {Fault::Defocus, "defocus"},
    {Fault::Clouds, "clouds"},
}};

constexpr bool faultNamesInOrder() {
    for (std::size_t i = 0; i < FAULT_NAMES.size(); ++i)
        if (FAULT_NAMES[i].fault != static_cast<Fault>(i)) return false;
    return true;
}
static_assert(faultNamesInOrder(), "FAULT_NAMES lists every Fault once, in the order of the enum");

// Whether ksim_set_fault takes the name; usable where names are written down at compile time.
constexpr bool isFaultName(std::string_view name) {
    for (const FaultName &f : FAULT_NAMES)
        if (f.name == name) return true;
    return false;
}

// The fault of a name, or none for a name not in the table. Compares in place:
// it allocates nothing.
std::optional<Fault> faultNamed(std::string_view name);

// The faults set since the last reset, and their values. A plain value: the
// camera's lock guards it, and the stream works on a copy taken under that lock.
class FaultSet {
  public:
    void set(Fault fault, long value);
    // The value of a fault, or fallback when it was not set since the last clear.
    long value(Fault fault, long fallback = 0) const;
    // The value as a byte count: 0 unless positive.
    std::uint64_t bytes(Fault fault) const;
    bool on(Fault fault) const { return value(fault) != 0; }
    void clear();

  private:
    static std::size_t index(Fault fault) { return static_cast<std::size_t>(fault); }

    std::array<long, FAULT_COUNT> values_{};
    std::bitset<FAULT_COUNT> set_;
};

} // namespace korvelux::sim
