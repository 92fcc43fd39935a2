// frame_loop.cpp: ThreadedExposure loops against the rate the simulated camera's sensor timing allows.
//
// For each window and binning: a loop of ThreadedExposure, a wait on the
// semaphore and the frame fetched in colour (GETBUFFER mode 4), as a video
// host runs it (or, with --raw, the frame left where the library put it). It prints the frames per second achieved
// beside the rate the camera's own timing gives (exposure plus the stream at 24,000 bytes per ms), the process's CPU
// time per frame as a share of the frame time (less the simulated camera's own work of making the pixels, which runs on
// the camera's drawing threads and the library's threads here and on the controller and the bus in a real camera),
// frames lost, and C++ allocations per frame.
#include "frame_loop.h"

#include "allocation_counter.h"
#include "korvelux/korvelux.h"
#include "sim/frame_stream.h"
#include "sim/sim_camera.h"

#include <CLI/CLI.hpp>

#include <sched.h>
#include <semaphore.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <string>
#include <vector>

namespace korvelux::bench {

namespace {

using Window = LoopWindow;

const Window WINDOWS[] = {
    {"full 2048x1536 bin 1", 0, 0, 2048, 1536, 1}, {"full 2048x1536 bin 2", 0, 0, 2048, 1536, 2},
    {"1024x768 bin 1", 512, 384, 1024, 768, 1},    {"1024x768 bin 2", 512, 384, 1024, 768, 2},
    {"640x480 bin 1", 704, 528, 640, 480, 1},
};

constexpr unsigned EXPOSURE_MS = 1;

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

bool waitForFrame(sem_t &done, double frameRealMs) {
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    const double guard = frameRealMs / 1000.0 * 20 + 5;
    deadline.tv_sec += static_cast<time_t>(guard);
    int rc;
    while ((rc = sem_timedwait(&done, &deadline)) != 0 && errno == EINTR) {
    }
    // The worker clears the flag just after the release; a host that waits
    // for it gives the CPU away rather than spinning against the worker.
    while (isExposing())
        sched_yield();
    return rc == 0;
}

struct Result {
    double sensorFps = 0, achievedFps = 0, cpuShare = 0, hostCpuShare = 0, callerCpuShare = 0, allocationsPerFrame = 0;
    unsigned lost = 0, outOfOrder = 0;
};

// Starts an exposure and waits for it: the first frame of a window, which
// programs the camera and settles it.
void firstFrame(const Window &w, sem_t &done) {
    ThreadedExposure(nullptr);
    if (!waitForFrame(done, 5000)) {
        std::fprintf(stderr, "%s: the first frame did not arrive\n", w.name.c_str());
        std::exit(1);
    }
}

// Frame n of the test pattern starts with n mod 256: a gap means the camera
// streamed a frame the host never took.
struct GapCounter {
    unsigned expected = 0;
    unsigned gaps = 0;
    void see(std::uint8_t first) {
        if (first != expected) ++gaps;
        expected = (first + 1u) % 256u;
    }
};

Result runWindow(const CameraControls &camera, const Window &w, const FrameLoopOptions &options, sem_t &done) {
    Result r;
    const unsigned frames = options.frames;
    camera.plugRunningCamera();
    camera.setTimeScale(options.timeScale);
    camera.showTestPattern();
    if (openUSB(0) != 1) {
        std::fprintf(stderr, "the simulated camera did not open\n");
        std::exit(1);
    }
    SetFrame(w.x, w.y, w.width, w.height);
    SetBinning(w.binning);
    SetExpoTime(EXPOSURE_MS);
    SetGainPCT(30, 30, 30);
    ExposureSemaphore(&done);
    SETBUFFERMODE(KORVELUX_BUFFER_COLOUR_BGR);

    const unsigned imageWidth = w.width / w.binning, imageHeight = w.height / w.binning;
    const std::size_t mosaicBytes = std::size_t{imageWidth} * imageHeight;
    std::vector<std::uint8_t> colour(3 * mosaicBytes);
    // The host's own frame buffers, used in turn when exposures overlap the colour.
    std::vector<std::uint8_t> mosaics[2] = {std::vector<std::uint8_t>(mosaicBytes),
                                            std::vector<std::uint8_t>(mosaicBytes)};

    firstFrame(w, done);
    const sim::SensorReadout readout = camera.lastReadout();
    const double frameCameraMs = readout.exposureMs + readout.frameBytes / sim::STREAM_BYTES_PER_MS;
    const double frameRealMs = frameCameraMs / options.timeScale;
    r.sensorFps = 1000.0 / frameRealMs;
    GapCounter gaps;
    gaps.expected = (getbufptr()[0] + 1u) % 256u;

    const std::uint64_t allocationsBefore = allocationCount();
    const double cpuBefore = cpuSeconds();
    const double cameraBefore = sim::frameStream().renderCpuSeconds();
    const double callerBefore = threadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    if (options.overlap) {
        ThreadedExposure(mosaics[0].data());
        for (unsigned f = 0; f < frames; ++f) {
            if (!waitForFrame(done, frameRealMs)) {
                ++r.lost;
                if (f + 1 < frames) ThreadedExposure(mosaics[(f + 1) % 2].data());
                continue;
            }
            const std::vector<std::uint8_t> &in = mosaics[f % 2];
            gaps.see(in[0]);
            if (f + 1 < frames) ThreadedExposure(mosaics[(f + 1) % 2].data());
            debayerImage(in.data(), colour.data(), imageWidth, imageHeight);
        }
    } else {
        for (unsigned f = 0; f < frames; ++f) {
            ThreadedExposure(nullptr);
            if (!waitForFrame(done, frameRealMs)) {
                ++r.lost;
                continue;
            }
            gaps.see(getbufptr()[0]);
            if (!options.raw) GETBUFFER(colour.data(), 0);
        }
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpuSeconds() - cpuBefore;
    const double cameraCpu = sim::frameStream().renderCpuSeconds() - cameraBefore;
    const double callerCpu = threadCpuSeconds() - callerBefore;
    r.allocationsPerFrame = static_cast<double>(allocationCount() - allocationsBefore) / frames;
    r.outOfOrder = gaps.gaps;
    closeUSB();

    r.achievedFps = frames / elapsed;
    const double frameSeconds = frameRealMs / 1000.0;
    r.cpuShare = cpu / frames / frameSeconds;
    r.hostCpuShare = (cpu - cameraCpu) / frames / frameSeconds;
    r.callerCpuShare = callerCpu / frames / frameSeconds;
    return r;
}

} // namespace

std::optional<FrameLoopOptions> parseFrameLoopOptions(int argc, char **argv, const std::string &description,
                                                      FrameLoopOptions options, int &exitCode) {
    CLI::App app{description};
    app.name(argv[0]);
    app.add_option("--frames", options.frames, "frames per window")->capture_default_str()->check(CLI::PositiveNumber);
    app.add_option("--time-scale", options.timeScale,
                   "the simulated camera's time runs this many times faster than real time")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    app.add_option("--windows", options.windows, "the first N windows of the table only (1 to 5)")
        ->capture_default_str()
        ->check(CLI::Range(1u, static_cast<unsigned>(std::size(WINDOWS))));
    std::vector<std::string> windows;
    app.add_option("--window", windows,
                   "X,Y,W,H[,B]: a window in unbinned sensor pixels at binning B (1 or 2, default 1), in place of "
                   "the table's; may be given several times")
        ->take_all();
    auto *overlap = app.add_flag("--overlap", options.overlap,
                                 "start the next exposure first and make the colour while the camera exposes");
    app.add_flag("--raw", options.raw, "leave each frame in the library's buffer, no colour")->excludes(overlap);
    app.footer("The table's windows: full frame at binning 1 and 2, 1024x768 at binning 1 and 2, 640x480 at "
               "binning 1, each centred; 1 ms exposures.");
    try {
        app.parse(argc, argv);
        for (const std::string &text : windows) {
            LoopWindow w{text, 0, 0, 0, 0, 1};
            char end = 0;
            const int n =
                std::sscanf(text.c_str(), "%u,%u,%u,%u,%u%c", &w.x, &w.y, &w.width, &w.height, &w.binning, &end);
            const bool onSensor = w.width > 0 && w.height > 0 && w.x <= 2048 && w.width <= 2048 - w.x && w.y <= 1536 &&
                                  w.height <= 1536 - w.y;
            if ((n != 4 && n != 5) || (w.binning != 1 && w.binning != 2) || !onSensor)
                throw CLI::ValidationError("--window", "'" + text +
                                                           "' is not X,Y,W,H[,B] of a window on the 2048x1536 "
                                                           "sensor at binning 1 or 2");
            w.name = std::to_string(w.width) + "x" + std::to_string(w.height) + "+" + std::to_string(w.x) + "+" +
                     std::to_string(w.y) + " bin " + std::to_string(w.binning);
            options.ownWindows.push_back(w);
        }
    } catch (const CLI::ParseError &e) {
        exitCode = app.exit(e) == 0 ? 0 : 2;
        return std::nullopt;
    }
    return options;
}

int runFrameLoops(const CameraControls &camera, const FrameLoopOptions &options) {
    sem_t done;
    sem_init(&done, 0, 0);
    std::printf("%s: %u frames per window, %.0f ms exposure, simulated camera at %.1f times real time, %s\n\n",
                camera.transport, options.frames, static_cast<double>(EXPOSURE_MS), options.timeScale,
                options.overlap ? "next exposure started before the colour of the last frame is made"
                : options.raw   ? "the raw frame left in the library's buffer, no colour made"
                                : "colour fetched before the next exposure starts");
    std::printf("%-22s %9s %9s %7s %8s %9s %9s %5s %5s %7s\n", "window", "sensor/s", "frames/s", "rate", "CPU",
                "host CPU", "caller", "lost", "gaps", "allocs");
    bool ok = true;
    std::vector<Window> windows = options.ownWindows;
    if (windows.empty()) windows.assign(std::begin(WINDOWS), std::begin(WINDOWS) + options.windows);
    for (const Window &w : windows) {
        const Result r = runWindow(camera, w, options, done);
        std::printf("%-22s %9.2f %9.2f %6.1f%% %7.2f%% %8.2f%% %8.2f%% %5u %5u %7.2f\n", w.name.c_str(), r.sensorFps,
                    r.achievedFps, 100.0 * r.achievedFps / r.sensorFps, 100.0 * r.cpuShare, 100.0 * r.hostCpuShare,
                    100.0 * r.callerCpuShare, r.lost, r.outOfOrder, r.allocationsPerFrame);
        std::fflush(stdout);
        ok = ok && r.lost == 0 && r.outOfOrder == 0;
    }
    std::printf("\nrate: achieved against sensor-limited; CPU: process CPU per frame over the frame time; host CPU: "
                "the same less the simulated camera's making of the pixels; caller: CPU of the thread that waits and "
                "fetches the frame; gaps: frames the camera streamed that the host never took; allocs: C++ "
                "allocations per frame\n");
    sem_destroy(&done);
    return ok ? 0 : 1;
}

} // namespace korvelux::bench
