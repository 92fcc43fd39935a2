// stream_rate_table.cpp: for each window, three loops on the same loaded library in turn: the library's own
// (ThreadedExposure, the semaphore, the frame left in the driver's buffer), the session's capture() one frame after
// another, and the session's frame stream with a consumer that takes each frame. The rates are compared in one run,
// so the machine's noise touches all three alike.
#include "stream_rate_table.h"

#include "fixtures/library_frame_loop.h"
#include "korvelux/client/camera.h"
#include "korvelux/client/error.h"
#include "korvelux/client/frame_memory.h"
#include "sim/block_decoder.h"
#include "sim/frame_stream.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>

namespace korvelux::bench {

namespace {

using Clock = std::chrono::steady_clock;

struct Window {
    const char *name;
    // The window as asked for. The session's loops get it as it stands, through settingsOf; the
    // library's own loop gets what readoutFor makes of it.
    client::Window window;
    unsigned binning;
};

// The windows of korvelux_frame_rate_bench.
constexpr Window WINDOWS[] = {
    {"full 2048x1536 bin 1", {0, 0, 2048, 1536}, 1}, {"full 2048x1536 bin 2", {0, 0, 2048, 1536}, 2},
    {"1024x768 bin 1", {512, 384, 1024, 768}, 1},    {"1024x768 bin 2", {512, 384, 1024, 768}, 2},
    {"640x480 bin 1", {704, 528, 640, 480}, 1},
};

// One exposure for all three loops: settingsOf gives it to the session and the library's loop
// takes it directly, so the rates of a row stay comparable.
constexpr unsigned EXPOSURE_MS = 1;

client::Settings settingsOf(const Window &w) {
    client::Settings s;
    s.window = w.window;
    s.binning = w.binning;
    s.exposureMs = EXPOSURE_MS;
    return s;
}

// Frames per second of capture() called back to back. The sum of the mosaic sizes makes the result
// depend on the frames having held data; it is 0 when none did, which also covers a run of 0
// frames.
double captureLoop(const std::shared_ptr<client::Library> &library, const Window &w, const RateTableOptions &o) {
    client::Camera camera(library);
    camera.apply(settingsOf(w));
    // Taken before the clock starts, so that what the first frame costs after new settings stays
    // out of the rate.
    camera.capture();
    std::size_t touched = 0;
    const auto started = Clock::now();
    for (unsigned f = 0; f < o.frames; ++f)
        touched += camera.capture().mosaic().size();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    return touched > 0 ? o.frames / seconds : 0;
}

// Frames per second of the stream as its consumer sees them. The first next() is outside the clock
// and the loop then runs until next() has nothing more to give, so the stream's own frame limit
// ends it, not a counter here.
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
    // An empty result ends the loop whether the stream is complete or has failed; the checks after
    // the clock tell the two apart.
    while (auto frame = stream->next()) {
        touched += frame->mosaic().size();
        ++frames;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    // Asked for only once the time is taken. A failure becomes an exception, so it ends the whole
    // table instead of passing for a slow stream.
    if (const auto error = stream->health().error) throw client::Error(error->kind(), error->what());
    // A stream that came up short counts as 0, not as a rate over fewer frames: 150 frames of 200
    // give 0, and the caller's maximum then keeps a better round.
    return touched > 0 && frames == o.frames ? frames / seconds : 0;
}

// The rate the sensor's timing alone allows, from the simulator's last block, so call it after a
// loop and before the next reset. Exposure and transfer time add up, and the time scale shortens
// both: 1 ms of exposure and 9 ms of transfer make 100 frames/s at scale 1 and 200 at scale 2.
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
        std::printf("%u frames a loop, time scale %g, %s, best of %u round(s)\n", o.frames, o.timeScale,
                    o.testPattern ? "test pattern" : "simulated sky", o.rounds);
        std::printf(
            "| window | sensor/s | library/s | capture()/s | stream/s | capture / library | stream / library |\n");
        std::printf("|---|---|---|---|---|---|---|\n");
        for (const Window &w : WINDOWS) {
            double library_ = 0, capture = 0, stream = 0, sensor = 0;
            for (unsigned r = 0; r < o.rounds; ++r) {
                // Run before each of the three loops, so that none starts from what the one before
                // it left. The time scale and the pattern are set after the reset, not before it.
                const auto plug = [&] {
                    library->simulator()->reset(true);
                    library->simulator()->setTimeScale(o.timeScale);
                    if (o.testPattern) library->simulator()->setFault("test_pattern", 1);
                };
                plug();
                const client::Window aligned = client::readoutFor(w.window, w.binning).window;
                library_ = std::max(library_, fixtures::libraryLoopRate(library->path(),
                                                                        {aligned.x, aligned.y, aligned.width,
                                                                         aligned.height, w.binning, EXPOSURE_MS},
                                                                        o.frames));
                // Read here because the last block is still the library loop's; the next plug()
                // resets the simulator. It is worked out from the timing, not measured, so the
                // latest round's value is kept rather than a maximum.
                sensor = sensorRate(*library, o.timeScale);
                plug();
                stream = std::max(stream, streamLoop(library, w, o));
                plug();
                capture = std::max(capture, captureLoop(library, w, o));
            }
            // Both percentages are against the library's own loop: 45 frames/s beside its 50 print
            // as 90.0%.
            std::printf("| %s | %.2f | %.2f | %.2f | %.2f | %.1f%% | %.1f%% |\n", w.name, sensor, library_, capture,
                        stream, 100.0 * capture / library_, 100.0 * stream / library_);
            // Pushes each row out as soon as it is done, so that it shows while the next window
            // runs, even through a pipe.
            std::fflush(stdout);
        }
        return 0;
    } catch (const std::exception &e) {
        std::cerr << "korvelux_client_frame_rate_bench: " << e.what() << "\n";
        return 1;
    }
}

// One run of the loop, whatever options.rounds says. The steps are those of a table row: reset,
// scale, pattern, aligned window, then the sensor's rate from the last block.
int printLibraryRate(const client::Window &window, unsigned binning, const RateTableOptions &o) {
    try {
        client::keepFrameMemoryResident();
        const auto library = client::Library::load(client::LibraryKind::Simulated);
        library->simulator()->reset(true);
        library->simulator()->setTimeScale(o.timeScale);
        if (o.testPattern) library->simulator()->setFault("test_pattern", 1);
        const client::Window aligned = client::readoutFor(window, binning).window;
        const double rate = fixtures::libraryLoopRate(
            library->path(), {aligned.x, aligned.y, aligned.width, aligned.height, binning, EXPOSURE_MS}, o.frames);
        // The only line written to standard output here, so that the host can read the two numbers
        // straight from it; a failure goes to standard error.
        std::printf("%.3f %.3f\n", rate, sensorRate(*library, o.timeScale));
        return 0;
    } catch (const std::exception &e) {
        std::cerr << "korvelux_client_frame_rate_bench: " << e.what() << "\n";
        return 1;
    }
}

} // namespace korvelux::bench
