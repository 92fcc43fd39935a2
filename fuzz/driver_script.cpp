// driver_script.cpp: one fuzz input as a host session against a faulty simulated camera, and its checks.
#include "fuzz/driver_script.h"

#include "driver/driver_state.h"
#include "fuzz/fuzz_input.h"
#include "korvelux/korvelux.h"
#include "korvelux/sim.h"
#include "sim/sim_camera.h"
#include "sim/sim_clock.h"
#include "tests/support/driver_state_reset.h"
#include "usb/request_codes.h"

#include <semaphore.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace korvelux::fuzz {

namespace {

// The calls run this much faster than real time; the frame after the faults
// clear runs slower, so that a busy host cannot make it miss its time-out.
constexpr double SCRIPT_TIME_SCALE = 1000.0;
constexpr double CHECK_TIME_SCALE = 5.0;
// Bounds the real time one input can take, however long it is.
constexpr unsigned MAX_STEPS = 40;
// No call takes this long in real time unless it hangs: the longest, openUSB
// against a camera that needs its firmware, is about 13 s of camera time.
constexpr auto CALL_BOUND = std::chrono::seconds(20);
// A camera plugged in again returns within this much camera time.
constexpr double LONGEST_REPLUG_MS = 20000.0;

// A fault the script can set, with the values worth trying and the one that clears it.
struct FaultChoice {
    const char *name;
    // Four entries, so that a pick of 0 to 3 is always an index; a fault with a single useful
    // value repeats it.
    long values[4];
    long off;
    bool anyValue = true; // also takes a value from the input
};

// The off value is not 0 throughout: fail_request is cleared by -1, and firmware_version by the
// version the driver expects. A new fault belongs here with its own off value, since recover
// relies on this table to clear them.
const FaultChoice FAULTS[] = {
    {"control_fail", {1, 1, 1, 1}, 0, true},
    {"fail_request", {REQ_PROGRAM, REQ_HIGH_VOLUME, REQ_QUERY, REQ_GET_DESCRIPTOR}, -1, true},
    {"firmware_version", {99, 0, 20121004, -1}, static_cast<long>(FIRMWARE_VERSION), true},
    {"no_version_answer", {1, 1, 1, 1}, 0, true},
    {"no_camera", {1, 1, 1, 1}, 0, true},
    {"refuse_open", {1, 1, 1, 1}, 0, true},
    {"refuse_interface", {1, 1, 1, 1}, 0, true},
    {"device_path_length", {1023, 1024, 2000, 20}, 0, false},
    {"no_reenumerate", {1, 1, 1, 1}, 0, true},
    {"firmware_wont_start", {1, 1, 1, 1}, 0, true},
    {"unplug", {1, 1, 1, 1}, 0, true},
    {"unplug_after_bytes", {1, 511, 5000, 400000}, 0, true},
    {"replug", {1, 100, 2000, 20000}, 0, true},
    {"short_frame", {1, 512, 5000, 10000000}, 0, true},
    {"long_frame", {1, 512, 400000, 10000000}, 0, true},
    {"stall_reads", {1, 1, 1, 1}, 0, true},
    {"slow_stream", {2, 100, 10000, 1000000}, 0, true},
};

// Drawn from the input as a number below Count, so Count must stay last. Inserting an operation in
// the middle changes what saved inputs do.
enum class Op : std::uint8_t {
    Open,
    OpenDevice,
    Close,
    CheckDevice,
    Window,
    Binning,
    ExposureTime,
    Gains,
    Program,
    Expose,
    ExposeThreaded,
    WaitForExposure,
    Cancel,
    Guide,
    Query,
    SetFault,
    ClearFault,
    Count,
};

// Large enough for any frame the driver delivers into a caller's buffer.
std::vector<std::uint8_t> &userBuffer() {
    static std::vector<std::uint8_t> buffer(2048 * 1536);
    return buffer;
}

// The static flag runs sem_init once, on the first call. The semaphore then lives as long as the
// process and is shared by all inputs, which is why each run drains it first.
sem_t &frameSemaphore() {
    static sem_t semaphore;
    static const bool ready = sem_init(&semaphore, 0, 0) == 0;
    (void)ready;
    return semaphore;
}

// No step of a session takes from the semaphore, so the value only grows during it, and the
// difference of two readings is the number of releases between them.
int releases() {
    int value = 0;
    sem_getvalue(&frameSemaphore(), &value);
    return value;
}

void drainReleases() {
    while (sem_trywait(&frameSemaphore()) == 0) {
    }
}

// Returns the first wrong pixel as text, or an empty string when the image matches. Frame 2 has (4
// + 3 * 1 + 2) % 256 = 9 at row 1, column 4. The value changes by 1 per column and per frame and
// by 3 per row, so slipped bytes or an older frame show up.
std::string patternMismatch(const std::uint8_t *image, const FrameGeometry &g, unsigned frame) {
    for (std::uint32_t y = 0; y < g.imageHeight; ++y)
        for (std::uint32_t x = 0; x < g.imageWidth; ++x) {
            const unsigned expected = (x + 3 * y + frame) % 256;
            // Rows follow each other without padding, one byte a pixel.
            const unsigned got = image[std::size_t{y} * g.imageWidth + x];
            if (got != expected) {
                char where[160];
                std::snprintf(where, sizeof where, "frame %u of %ux%u: row %u column %u is %u, not %u", frame,
                              g.imageWidth, g.imageHeight, y, x, got, expected);
                return where;
            }
        }
    return {};
}

class Session {
  public:
    // Keeps a reference, so the input must outlive the session.
    explicit Session(FuzzInput &in) : in_(in) {}

    // Steps run until the input is used up, 40 have run or a check has failed. A threaded exposure
    // still open is then finished before recover, whose own exposure would otherwise be refused
    // and whose count of releases would be disturbed.
    std::string run() {
        for (unsigned step = 0; step < MAX_STEPS && !in_.empty() && failure_.empty(); ++step)
            runStep(static_cast<Op>(in_.below(static_cast<unsigned>(Op::Count))));
        if (failure_.empty()) settle();
        if (failure_.empty()) recover();
        return failure_;
    }

  private:
    // Measures the call after it returns and does not cut it short. An earlier failure is kept,
    // since later ones may only be its consequences.
    template <typename Call> void timed(const char *name, Call &&call) {
        const auto start = std::chrono::steady_clock::now();
        call();
        const auto took = std::chrono::steady_clock::now() - start;
        if (took > CALL_BOUND && failure_.empty())
            failure_ = std::string(name) + " took " +
                       std::to_string(std::chrono::duration_cast<std::chrono::seconds>(took).count()) + " s";
    }

    void fail(const std::string &what) {
        if (failure_.empty()) failure_ = what;
    }

    // A call that may reprogram the camera or replace the device while a
    // threaded exposure runs: the frame it delivers is then not checked
    // against the geometry found afterwards.
    void touchesGeometry() {
        // Set only while a threaded exposure is open; exposeThreaded clears it for the next one.
        if (threadedRunning_) geometryMoved_ = true;
    }

    void runStep(Op op) {
        switch (op) {
        case Op::Open:
            touchesGeometry();
            timed("openUSB", [] { openUSB(0); });
            break;
        case Op::OpenDevice:
            touchesGeometry();
            timed("OpenDevice", [] { OpenDevice(); });
            break;
        case Op::Close:
            touchesGeometry();
            timed("closeUSB", [] { closeUSB(); });
            // threadedRunning_ stays set here, so a threaded exposure that closeUSB ended is still
            // accounted for by the next wait.
            if (isExposing() != 0) fail("isExposing is still set after closeUSB");
            break;
        case Op::CheckDevice:
            timed("checkdevice", [] { checkdevice(0); });
            break;
        // The corner and size are drawn separately, so a window can reach far beyond its corner: x
        // = 2000 with w = 200 ends at column 2199. Width and height are at least 1.
        case Op::Window: {
            const unsigned x = in_.word() % 2048, y = in_.word() % 1536;
            const unsigned w = 1 + in_.below(200), h = 1 + in_.below(100);
            SetFrame(x, y, w, h);
            break;
        }
        case Op::Binning:
            SetBinning(1 + in_.below(2));
            break;
        case Op::ExposureTime:
            // Half the draws stay under 100 to keep most frames quick; the others take a whole
            // word, to reach long exposures as well.
            SetExpoTime(in_.below(2) != 0 ? in_.below(100) : in_.word());
            break;
        case Op::Gains:
            SetGainPCT(in_.below(101), in_.below(101), in_.below(101));
            SetVBLANK(in_.below(64));
            break;
        case Op::Program:
            touchesGeometry();
            timed("ProgramCamera", [this] { ProgramCamera(in_.below(2)); });
            break;
        case Op::Expose:
            expose();
            break;
        case Op::ExposeThreaded:
            exposeThreaded();
            break;
        case Op::WaitForExposure:
            waitForExposure();
            break;
        case Op::Cancel:
            timed("CancelExposure", [] { CancelExposure(); });
            break;
        case Op::Guide: {
            // 0 to 15 covers every combination of the low four bits, none and all included.
            const int direction = in_.below(16);
            const int ms = in_.below(200);
            const bool pulse = in_.below(2) != 0;
            timed("GuideCommand", [&] {
                if (pulse)
                    GuideCommand(direction, ms);
                else
                    CancelGuide(1, 1);
            });
            break;
        }
        case Op::Query:
            timed("DEBUG", [] { DEBUG(99); });
            break;
        case Op::SetFault: {
            const FaultChoice &f = FAULTS[in_.below(std::size(FAULTS))];
            const unsigned pick = in_.below(5);
            // Picks 0 to 3 take a listed value. Pick 4 takes a word times 64, so 1000 becomes
            // 64000; where anyValue is false it wraps to the first listed value instead.
            const long value = pick < 4 || !f.anyValue ? f.values[pick % 4] : static_cast<long>(in_.word()) * 64;
            timed("ksim_set_fault", [&] { ksim_set_fault(f.name, value); });
            break;
        }
        case Op::ClearFault: {
            const FaultChoice &f = FAULTS[in_.below(std::size(FAULTS))];
            ksim_set_fault(f.name, f.off);
            break;
        }
        case Op::Count:
            break;
        }
    }

    // Half the exposures pass null, which leaves the frame in the driver's own buffer; account
    // then reads it from rawBuffer.
    std::uint8_t *destination() { return in_.below(2) != 0 ? userBuffer().data() : nullptr; }

    void expose() {
        if (threadedRunning_) {
            // Refused while the threaded one runs: returns at once, no frame.
            timed("Exposure", [] { Exposure(nullptr); });
            return;
        }
        // Read before the call, because the release happens during it.
        const int before = releases();
        std::uint8_t *dest = destination();
        timed("Exposure", [&] { Exposure(dest); });
        if (isExposing() != 0) fail("isExposing is still set after Exposure returned");
        account(before, dest, false);
    }

    // Only starts the exposure. Its outcome is checked by waitForExposure, perhaps many steps
    // later, so all that account needs is saved in members.
    void exposeThreaded() {
        if (threadedRunning_) {
            timed("ThreadedExposure", [] { ThreadedExposure(nullptr); });
            return;
        }
        // These must be set before the call: the frame may arrive before ThreadedExposure returns,
        // and a count read afterwards would already include its release.
        releasesBefore_ = releases();
        threadedDestination_ = destination();
        geometryMoved_ = false;
        threadedRunning_ = true;
        timed("ThreadedExposure", [this] { ThreadedExposure(threadedDestination_); });
    }

    // Polls the driver every 200 microseconds. The deadline keeps a stuck exposure from hanging
    // the fuzzer, and threadedRunning_ is cleared only once isExposing has fallen.
    void waitForExposure() {
        if (!threadedRunning_) return;
        timed("the threaded exposure", [] {
            const auto giveUp = std::chrono::steady_clock::now() + CALL_BOUND;
            while (isExposing() != 0 && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        });
        if (isExposing() != 0) {
            fail("isExposing did not fall");
            return;
        }
        threadedRunning_ = false;
        account(releasesBefore_, threadedDestination_, geometryMoved_);
    }

    // One exposure has ended: it released the semaphore at most once, and
    // only for the latest frame of the test pattern.
    void account(int before, const std::uint8_t *dest, bool geometryMoved) {
        // No release is a valid end, as a fault or a cancel may have cost the frame; more than one
        // is not.
        const int released = releases() - before;
        if (released < 0 || released > 1) {
            fail("one exposure released the semaphore " + std::to_string(released) + " times");
            return;
        }
        if (released == 0 || geometryMoved) return;
        // The count includes the latest frame, whose number in the pattern is one less: the first
        // frame is 0, and a count of 258 gives 257 % 256 = 1.
        const std::uint64_t started = sim::frameStream().framesStarted();
        if (started == 0) {
            fail("a frame was delivered that the camera never started");
            return;
        }
        const FrameGeometry g = frameGeometry();
        const std::string mismatch =
            patternMismatch(dest != nullptr ? dest : rawBuffer(), g, static_cast<unsigned>((started - 1) % 256));
        if (!mismatch.empty()) fail("a delivered frame is corrupt: " + mismatch);
    }

    void settle() {
        if (threadedRunning_) waitForExposure();
    }

    // The faults clear; a host that finds its camera gone opens it again, and
    // the next frame arrives.
    void recover() {
        // All faults are put back, because the script keeps no record of which it set. The test
        // pattern is not in the table and so stays on for the last check.
        for (const FaultChoice &f : FAULTS)
            ksim_set_fault(f.name, f.off);
        // Gives a replug still under way time to finish; at the script's time scale these 20000 ms
        // of camera time are about 20 ms of real time.
        if (!sim::camera().present()) sim::simClock().sleepMs(LONGEST_REPLUG_MS);
        if (!sim::camera().present()) {
            ksim_reset(1); // unplugged for good: a new camera
            // Asked for again after the reset, since account compares the frame with this pattern.
            ksim_set_fault("test_pattern", 1);
        }
        // A version other than the expected one means that the driver has no working camera open.
        // Otherwise the session goes on with the device it has, which also tests recovery without
        // reopening.
        if (DEBUG(99) != static_cast<int>(FIRMWARE_VERSION)) {
            int opened = 0;
            timed("openUSB after the faults cleared", [&] { opened = openUSB(0); });
            if (opened != 1) {
                fail("openUSB after the faults cleared returned " + std::to_string(opened));
                return;
            }
        }
        // A small window keeps the slower check short: 64 x 20 is 1280 pixels. Every setting the
        // script may have left is replaced before programming, apart from gains and blanking.
        SetFrame(8, 4, 64, 20);
        SetBinning(1);
        SetExpoTime(5);
        timed("ProgramCamera", [] { ProgramCamera(0); });
        ksim_set_time_scale(CHECK_TIME_SCALE);
        const int before = releases();
        timed("Exposure after the faults cleared", [] { Exposure(nullptr); });
        ksim_set_time_scale(SCRIPT_TIME_SCALE);
        // Stricter than account, which also accepts no release: with the faults gone, exactly one
        // frame must arrive.
        if (releases() != before + 1) {
            fail("the frame after the faults cleared did not arrive");
            return;
        }
        account(before, nullptr, false);
    }

    FuzzInput &in_;
    std::string failure_;
    // The session's own view: true from the start of a threaded exposure until waitForExposure has
    // checked it, even if the driver finished long before.
    bool threadedRunning_ = false;
    bool geometryMoved_ = false;
    int releasesBefore_ = 0;
    std::uint8_t *threadedDestination_ = nullptr;
};

} // namespace

// Returns an empty string when all checks hold, otherwise the first failure. The driver is closed
// before its state is reset, and old releases are drained before it is given the semaphore.
std::string runDriverScript(std::span<const std::uint8_t> bytes) {
    // Each input meets a fresh camera and a closed driver.
    closeUSB();
    resetDriverState();
    ksim_set_time_scale(SCRIPT_TIME_SCALE);
    ksim_reset(1);
    ksim_set_fault("test_pattern", 1);
    drainReleases();
    ExposureSemaphore(&frameSemaphore());

    FuzzInput in(bytes);
    Session session(in);
    std::string failure = session.run();

    // Closing comes before the semaphore is withdrawn, so an exposure that ends during the close
    // still has one to release.
    closeUSB();
    if (failure.empty() && isExposing() != 0) failure = "isExposing is still set after the session closed";
    ExposureSemaphore(nullptr);
    return failure;
}

} // namespace korvelux::fuzz
