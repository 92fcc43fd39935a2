// soak_run.cpp: the soak's frames, faults, recoveries and checks.
#include "soak_run.h"

#include "camera/camera_state.h"
#include "image/frame_buffers.h"
#include "korvelux/korvelux.h"
#include "korvelux/sim.h"
#include "process_usage.h"
#include "sim/sim_camera.h"
#include "sim/sim_clock.h"
#include "sim/sim_platform.h"
#include "sim/sim_usb_host.h"
#include "wire/request_codes.h"

#include <semaphore.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace korvelux::soak {

namespace {

using Clock = std::chrono::steady_clock;
// Only a hang takes this long in real time.
constexpr auto HANG_GUARD = std::chrono::seconds(60);
// The biggest window the soak asks for; every size below it comes up in the warm-up.
constexpr unsigned MAX_WIDTH = 256, MAX_HEIGHT = 128;
// Settings change every few frames, as a host's sequence of targets would.
constexpr unsigned SETTINGS_EVERY = 8;
// Memory the allocator may still take after the warm-up without a leak.
constexpr std::uint64_t RSS_SLACK_KIB = 2048;

// The kinds of trouble faultyFrame can cause. Count must stay last: run draws a kind as random_()
// % Count, here 0 to 10, so a kind added before it is drawn at once and needs its own case in
// faultyFrame.
enum class Fault {
    ShortFrame,
    LongFrame,
    HugeOverrun,
    StalledReads,
    SlowStream,
    RefusedBlock,
    ControlFail,
    Cancel,
    CloseMidFrame,
    UnplugMidFrame,
    Replug,
    Count,
};

// Polls done until it holds, or returns false after HANG_GUARD. The deadline is on the steady
// clock, so the simulator's time scale does not stretch or shrink it. A plain function pointer
// takes only lambdas without captures.
bool waitUntil(bool (*done)()) {
    const auto giveUp = Clock::now() + HANG_GUARD;
    while (!done()) {
        if (Clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// One run against the simulated camera. run picks a good or a faulty frame, both go through
// takeFrame, and the first text put in result_.failure ends the loop. The random draws come from
// one generator seeded by the options.
class Soak {
  public:
    explicit Soak(const SoakOptions &options) : options_(options), random_(options.seed) {
        sem_init(&frameSem_, 0, 0);
        // Sized once for the largest window, 256 * 128 = 32768 bytes, so later frames never make
        // it grow.
        buffer_.resize(MAX_WIDTH * MAX_HEIGHT);
    }
    // The driver is told to forget the semaphore before it is destroyed, so it keeps no pointer to
    // a dead one.
    ~Soak() {
        closeUSB();
        ExposureSemaphore(nullptr);
        sem_destroy(&frameSem_);
    }

    SoakResult run() {
        const auto start = Clock::now();
        result_.frames = options_.frames;
        ksim_set_time_scale(options_.timeScale);
        plugInNewCamera();
        ExposureSemaphore(&frameSem_);
        if (openUSB(0) != 1) result_.failure = "openUSB failed on a new camera";
        // The warm-up is a tenth of the run, but at least 500 frames, or half of a run too short
        // for that: 2000 frames give 500, 10000 give 1000, and 100 give 50.
        const std::uint64_t warmUp =
            std::max<std::uint64_t>(options_.frames / 10, std::min<std::uint64_t>(500, options_.frames / 2));
        for (std::uint64_t n = 0; n < options_.frames && result_.failure.empty(); ++n) {
            // The baseline is read before frame warmUp is taken, so what the earlier frames
            // allocated and kept is already in it.
            if (n == warmUp) {
                result_.warmRssKiB = residentKiB();
                result_.warmDescriptors = openDescriptors();
            }
            if (n % SETTINGS_EVERY == 0) newSettings();
            // Frame 0 is always a good one, so a run starts by proving that the camera works
            // without a fault.
            const bool faulty = n > 0 && random_() % options_.faultEvery == 0;
            if (faulty)
                faultyFrame(static_cast<Fault>(random_() % static_cast<unsigned>(Fault::Count)), n);
            else
                goodFrame(n);
            sim::clearDriverSleeps(); // the simulator's record of waits, kept for tests
        }
        result_.endRssKiB = residentKiB();
        result_.endDescriptors = openDescriptors();
        // With a single frame warmUp is 0 and the baseline precedes all frames, so there is
        // nothing fair to compare. An earlier failure is kept rather than replaced.
        if (result_.failure.empty() && options_.frames > 1) {
            // The slack is added to the baseline instead of subtracting the two unsigned readings,
            // which would wrap if memory had shrunk. Descriptors get no slack: even one fewer is a
            // failure.
            if (result_.endRssKiB > result_.warmRssKiB + RSS_SLACK_KIB)
                result_.failure = "resident memory grew after the warm-up";
            else if (result_.endDescriptors != result_.warmDescriptors)
                result_.failure = "open descriptors changed after the warm-up";
        }
        result_.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return result_;
    }

  private:
    // Both ends are included: uniform(1, 2) adds 0 or 1 to 1. high must not be below low.
    unsigned uniform(unsigned low, unsigned high) { return low + random_() % (high - low + 1); }

    void newSettings() {
        // The size is drawn first because it limits the position: a width of 256 leaves x from 0
        // to 1792, so the window ends within 2048 columns.
        const unsigned width = uniform(4, MAX_WIDTH), height = uniform(4, MAX_HEIGHT);
        SetFrame(uniform(0, 2048 - width), uniform(0, 1536 - height), width, height);
        SetBinning(uniform(1, 2));
        SetExpoTime(uniform(0, 50));
        SetGainPCT(uniform(0, 100), uniform(0, 100), uniform(0, 100));
    }

    // The pattern is switched on after each reset because takeFrame compares every delivered image
    // with it.
    static void plugInNewCamera() {
        ksim_reset(1);
        ksim_set_fault("test_pattern", 1);
    }

    // One threaded frame; true when it was delivered (and then checked).
    bool takeFrame(std::uint64_t n, bool mustArrive, void (*during)() = nullptr) {
        // Every third frame goes to the soak's own buffer; the others pass null and are read from
        // rawBuffer(), so both ways of delivery are checked.
        std::uint8_t *destination = (n % 3 == 0) ? buffer_.data() : nullptr;
        ThreadedExposure(destination);
        if (during != nullptr) during();
        if (!waitUntil([] { return isExposing() == 0; })) {
            result_.failure = "frame " + std::to_string(n) + ": the exposure hung";
            return false;
        }
        // The semaphore is tried only once the exposure has ended, and without blocking, so a lost
        // frame shows as a failed try instead of a hang. A second successful try means one
        // exposure released it twice.
        const bool delivered = sem_trywait(&frameSem_) == 0;
        if (sem_trywait(&frameSem_) == 0) {
            result_.failure = "frame " + std::to_string(n) + ": the semaphore was released twice";
            return false;
        }
        if (!delivered) {
            if (mustArrive) result_.failure = "frame " + std::to_string(n) + ": a good frame was lost";
            return false;
        }
        const FrameGeometry g = frameGeometry();
        const std::uint8_t *image = destination != nullptr ? destination : rawBuffer();
        // The pattern depends on the index of the latest frame started. With 301 started the index
        // is 300, which becomes 44, so row 2, column 5 must hold 5 + 6 + 44 = 55.
        const auto frame = static_cast<unsigned>((sim::frameStream().framesStarted() - 1) % 256);
        for (std::uint32_t y = 0; y < g.imageHeight; ++y)
            for (std::uint32_t x = 0; x < g.imageWidth; ++x)
                if (image[std::size_t{y} * g.imageWidth + x] != (x + 3 * y + frame) % 256) {
                    result_.failure = "frame " + std::to_string(n) + ": corrupt at row " + std::to_string(y) +
                                      " column " + std::to_string(x);
                    return false;
                }
        return true;
    }

    void goodFrame(std::uint64_t n) {
        if (takeFrame(n, true)) ++result_.goodFrames;
    }

    // Returns once a read starts after the call, so that a cancel or close lands in the middle of
    // a frame. It also returns when the exposure ends first, or at the guard. It is static so that
    // the captureless lambdas below can call it.
    static void waitForReads() {
        const std::uint64_t before = sim::frameStream().readsStarted();
        const auto giveUp = Clock::now() + HANG_GUARD;
        while (sim::frameStream().readsStarted() == before && isExposing() != 0 && Clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }

    // A faulted frame may be lost, so takeFrame gets mustArrive false, but one that does arrive
    // must still match the pattern. Cases that lose the connection reopen it, so that the next
    // good frame can be demanded again.
    void faultyFrame(Fault fault, std::uint64_t n) {
        ++result_.faults;
        bool delivered = false;
        switch (fault) {
        case Fault::ShortFrame:
            delivered = withFault("short_frame", uniform(1, 4096), n);
            break;
        case Fault::LongFrame:
            delivered = withFault("long_frame", uniform(1, 400000), n);
            break;
        case Fault::HugeOverrun:
            delivered = withFault("long_frame", 10000000, n);
            break;
        case Fault::StalledReads:
            delivered = withFault("stall_reads", 1, n);
            break;
        case Fault::SlowStream:
            delivered = withFault("slow_stream", uniform(2, 100000), n);
            break;
        case Fault::RefusedBlock:
            newSettings(); // so that the exposure has a block to send
            // This fault's value is a request code, and it is switched off with -1 instead of the
            // default 0.
            delivered = withFault("fail_request", REQ_PROGRAM, n, -1);
            break;
        case Fault::ControlFail:
            newSettings();
            delivered = withFault("control_fail", 1, n);
            break;
        case Fault::Cancel:
            delivered = takeFrame(n, false, [] {
                waitForReads();
                CancelExposure();
            });
            break;
        case Fault::CloseMidFrame:
            delivered = takeFrame(n, false, [] {
                waitForReads();
                closeUSB();
            });
            reopen();
            break;
        case Fault::UnplugMidFrame:
            delivered = withFault("unplug_after_bytes", uniform(1, 5000), n);
            // Gone for good: another camera is plugged in.
            plugInNewCamera();
            reopen();
            break;
        case Fault::Replug: {
            const unsigned backAfterMs = uniform(1, 3000);
            // The delay counts from here, while the sleep below starts after the frame and lasts
            // the whole delay again, so the time of return has passed before reopen.
            ksim_set_fault("replug", backAfterMs);
            delivered = takeFrame(n, false);
            // The host waits for the camera to come back, then opens it (the
            // firmware goes in again).
            sim::simClock().sleepMs(backAfterMs);
            reopen();
            break;
        }
        case Fault::Count:
            break;
        }
        if (delivered) ++result_.faultedFramesDelivered;
    }

    // The fault is switched off whether or not the frame arrived, so it cannot reach the next one.
    bool withFault(const char *name, long value, std::uint64_t n, long off = 0) {
        ksim_set_fault(name, value);
        const bool delivered = takeFrame(n, false);
        ksim_set_fault(name, off);
        return delivered;
    }

    void reopen() {
        // A failure found by takeFrame is the one to report, so it is not overwritten by a failed
        // reopening.
        if (!result_.failure.empty()) return;
        if (openUSB(0) != 1) {
            result_.failure = "openUSB failed after the camera came back";
            return;
        }
        // openUSB applies the defaults: the soak's own settings again.
        newSettings();
    }

    SoakOptions options_;
    std::mt19937 random_;
    // An empty failure also means keep going: run's loop tests it before each frame.
    SoakResult result_;
    sem_t frameSem_{};
    std::vector<std::uint8_t> buffer_;
};

} // namespace

SoakResult runSoak(const SoakOptions &options) {
    Soak soak(options);
    return soak.run();
}

} // namespace korvelux::soak
