// stream_rate_table.cpp: for each window, three loops on the same loaded library in turn: the library's own
// (ThreadedExposure, the semaphore, the frame left in the driver's buffer), the session's capture() one frame after
// another, and the session's frame stream with a consumer that takes each frame. The rates are compared in one run,
// so the machine's noise touches all three alike.
#include "stream_rate_table.h"

#include "korvelux/client/camera.h"
#include "korvelux/client/error.h"
#include "korvelux/client/frame_memory.h"
#include "korvelux/korvelux.h"
#include "sim/block_decoder.h"
#include "sim/frame_stream.h"

#include <dlfcn.h>
#include <sched.h>
#include <semaphore.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <stdexcept>
#include <string>

namespace korvelux::bench {

namespace {

using Clock = std::chrono::steady_clock;

struct Window {
    const char *name;
    client::Window window;
    unsigned binning;
};

// The windows of korvelux_frame_rate_bench.
constexpr Window WINDOWS[] = {
    {"full 2048x1536 bin 1", {0, 0, 2048, 1536}, 1}, {"full 2048x1536 bin 2", {0, 0, 2048, 1536}, 2},
    {"1024x768 bin 1", {512, 384, 1024, 768}, 1},    {"1024x768 bin 2", {512, 384, 1024, 768}, 2},
    {"640x480 bin 1", {704, 528, 640, 480}, 1},
};

constexpr unsigned EXPOSURE_MS = 1;

// The entry points of the library the session loaded, looked up in the same loaded copy: one camera per process.
struct Driver {
    explicit Driver(const std::string &path) {
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle == nullptr) throw std::runtime_error("the loaded library cannot be found again: " + path);
        bind(openUSB, "openUSB");
        bind(closeUSB, "closeUSB");
        bind(SetFrame, "SetFrame");
        bind(SetBinning, "SetBinning");
        bind(SetExpoTime, "SetExpoTime");
        bind(SetGainPCT, "SetGainPCT");
        bind(ExposureSemaphore, "ExposureSemaphore");
        bind(ThreadedExposure, "ThreadedExposure");
        bind(isExposing, "isExposing");
    }
    ~Driver() { dlclose(handle); }
    Driver(const Driver &) = delete;
    Driver &operator=(const Driver &) = delete;

    template <typename F> void bind(F &f, const char *name) {
        f = reinterpret_cast<F>(dlsym(handle, name));
        if (f == nullptr) throw std::runtime_error(std::string("no entry point ") + name);
    }

    void *handle = nullptr;
    decltype(&::openUSB) openUSB = nullptr;
    decltype(&::closeUSB) closeUSB = nullptr;
    decltype(&::SetFrame) SetFrame = nullptr;
    decltype(&::SetBinning) SetBinning = nullptr;
    decltype(&::SetExpoTime) SetExpoTime = nullptr;
    decltype(&::SetGainPCT) SetGainPCT = nullptr;
    decltype(&::ExposureSemaphore) ExposureSemaphore = nullptr;
    decltype(&::ThreadedExposure) ThreadedExposure = nullptr;
    decltype(&::isExposing) isExposing = nullptr;
};

bool waitForFrame(const Driver &d, sem_t &done) {
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 30;
    int rc;
    while ((rc = sem_timedwait(&done, &deadline)) != 0 && errno == EINTR) {
    }
    while (d.isExposing() != 0)
        sched_yield();
    return rc == 0;
}

// The readout the aligned window gives, as korvelux_frame_rate_bench asks the driver for it.
client::Window libraryWindow(const Window &w) { return client::readoutFor(w.window, w.binning).window; }

double libraryLoop(const Driver &d, const Window &w, const RateTableOptions &o) {
    sem_t done;
    sem_init(&done, 0, 0);
    if (d.openUSB(0) != 1) throw std::runtime_error("the simulated camera did not open");
    const client::Window lw = libraryWindow(w);
    d.SetFrame(lw.x, lw.y, lw.width, lw.height);
    d.SetBinning(w.binning);
    d.SetExpoTime(EXPOSURE_MS);
    d.SetGainPCT(30, 30, 30);
    d.ExposureSemaphore(&done);
    d.ThreadedExposure(nullptr); // the first frame settles the camera
    if (!waitForFrame(d, done)) throw std::runtime_error("the first frame did not come");
    const auto started = Clock::now();
    for (unsigned f = 0; f < o.frames; ++f) {
        d.ThreadedExposure(nullptr);
        if (!waitForFrame(d, done)) throw std::runtime_error("a frame of the library's loop did not come");
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    d.ExposureSemaphore(nullptr);
    d.closeUSB();
    sem_destroy(&done);
    return o.frames / seconds;
}

client::Settings settingsOf(const Window &w) {
    client::Settings s;
    s.window = w.window;
    s.binning = w.binning;
    s.exposureMs = EXPOSURE_MS;
    return s;
}

double captureLoop(const std::shared_ptr<client::Library> &library, const Window &w, const RateTableOptions &o) {
    client::Camera camera(library);
    camera.apply(settingsOf(w));
    camera.capture();
    std::size_t touched = 0;
    const auto started = Clock::now();
    for (unsigned f = 0; f < o.frames; ++f)
        touched += camera.capture().mosaic().size();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    return touched > 0 ? o.frames / seconds : 0;
}

double streamLoop(const std::shared_ptr<client::Library> &library, const Window &w, const RateTableOptions &o) {
    client::Camera camera(library);
    camera.apply(settingsOf(w));
    camera.capture();
    // One frame more than timed: the clock starts when the first one is in, as the other loops' do after theirs.
    auto stream =
        camera.stream(settingsOf(w), client::StreamOptions{o.frames + 1, 2, client::StreamOverflow::BlockProducer});
    if (!stream->next()) throw std::runtime_error("the stream's first frame did not come");
    std::size_t touched = 0;
    unsigned frames = 0;
    const auto started = Clock::now();
    while (auto frame = stream->next()) {
        touched += frame->mosaic().size();
        ++frames;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    if (const auto error = stream->health().error) throw client::Error(error->kind(), error->what());
    return touched > 0 && frames == o.frames ? frames / seconds : 0;
}

double sensorRate(const client::Library &library, double timeScale) {
    std::array<std::uint8_t, 64> block{};
    library.simulator()->lastBlock(block);
    const sim::SensorReadout readout = sim::decodeBlock(block);
    return 1000.0 / ((readout.exposureMs + readout.frameBytes / sim::STREAM_BYTES_PER_MS) / timeScale);
}

} // namespace

int printRateTable(const RateTableOptions &o) {
    try {
        client::keepFrameMemoryResident();
        const auto library = client::Library::load(client::LibraryKind::Simulated);
        const Driver driver(library->path());
        std::printf("%u frames a loop, time scale %g, %s, best of %u round(s)\n", o.frames, o.timeScale,
                    o.testPattern ? "test pattern" : "simulated sky", o.rounds);
        std::printf(
            "| window | sensor/s | library/s | capture()/s | stream/s | capture / library | stream / library |\n");
        std::printf("|---|---|---|---|---|---|---|\n");
        for (const Window &w : WINDOWS) {
            double library_ = 0, capture = 0, stream = 0, sensor = 0;
            for (unsigned r = 0; r < o.rounds; ++r) {
                const auto plug = [&] {
                    library->simulator()->reset(true);
                    library->simulator()->setTimeScale(o.timeScale);
                    if (o.testPattern) library->simulator()->setFault("test_pattern", 1);
                };
                plug();
                library_ = std::max(library_, libraryLoop(driver, w, o));
                sensor = sensorRate(*library, o.timeScale);
                plug();
                stream = std::max(stream, streamLoop(library, w, o));
                plug();
                capture = std::max(capture, captureLoop(library, w, o));
            }
            std::printf("| %s | %.2f | %.2f | %.2f | %.2f | %.1f%% | %.1f%% |\n", w.name, sensor, library_, capture,
                        stream, 100.0 * capture / library_, 100.0 * stream / library_);
            std::fflush(stdout);
        }
        return 0;
    } catch (const std::exception &e) {
        std::cerr << "korvelux_client_frame_rate_bench: " << e.what() << "\n";
        return 1;
    }
}

int printLibraryRate(const client::Window &window, unsigned binning, const RateTableOptions &o) {
    try {
        client::keepFrameMemoryResident();
        const auto library = client::Library::load(client::LibraryKind::Simulated);
        const Driver driver(library->path());
        library->simulator()->reset(true);
        library->simulator()->setTimeScale(o.timeScale);
        if (o.testPattern) library->simulator()->setFault("test_pattern", 1);
        const Window w{"", window, binning};
        const double rate = libraryLoop(driver, w, o);
        std::printf("%.3f %.3f\n", rate, sensorRate(*library, o.timeScale));
        return 0;
    } catch (const std::exception &e) {
        std::cerr << "korvelux_client_frame_rate_bench: " << e.what() << "\n";
        return 1;
    }
}

} // namespace korvelux::bench
