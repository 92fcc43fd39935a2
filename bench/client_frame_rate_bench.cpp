// client_frame_rate_bench.cpp: the client layer's capture loop on the simulated camera, timed: the rate a C++ host of
// the camera session reaches, for bench/python_frames_bench.py to set the Python module's frames() beside.
#include "korvelux/client/camera.h"
#include "korvelux/client/error.h"
#include "korvelux/client/frame_memory.h"
#include "sim/block_decoder.h"
#include "sim/frame_stream.h"
#include "stream_rate_table.h"

#include <CLI/CLI.hpp>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

using namespace korvelux;

namespace {

struct Options {
    client::Window window;
    unsigned binning = 1;
    unsigned exposureMs = 1;
    unsigned frames = 100;
    double timeScale = 1.0;
    // The numbered test pattern instead of the simulated sky, whose stars and noise the simulated camera draws on
    // the library's exposure thread as it streams: the same frames as korvelux_frame_rate_bench's loops.
    bool testPattern = false;
    // The library's loop, capture() and the frame stream side by side for every window (printRateTable).
    bool table = false;
    unsigned rounds = 1;
    // The library's own loop for the window, instead of the session's capture() loop.
    bool libraryLoop = false;
};

} // namespace

int main(int argc, char **argv) {
    Options o;
    CLI::App app{"The client layer's capture loop on the simulated camera, timed, for bench/python_frames_bench.py. "
                 "Prints: frames per second reached, frames per second the sensor's timing allows; or with --table "
                 "the library's own loop, capture() and the frame stream for every window, side by side."};
    std::string window;
    app.add_option("--window", window, "X,Y,W,H in unbinned sensor pixels (default the whole sensor)");
    app.add_option("--binning", o.binning, "1 or 2")->capture_default_str()->check(CLI::IsMember({1u, 2u}));
    app.add_option("--exposure", o.exposureMs, "milliseconds")->capture_default_str();
    app.add_option("--frames", o.frames, "frames to take")->capture_default_str()->check(CLI::PositiveNumber);
    app.add_option("--time-scale", o.timeScale, "the simulated camera's time runs this many times faster")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    app.add_flag("--test-pattern", o.testPattern, "the numbered test pattern instead of the simulated sky");
    app.add_flag("--table", o.table, "the table of every window instead of one window's loop");
    app.add_flag("--library-loop", o.libraryLoop,
                 "the library's own loop (ThreadedExposure) for the window instead of the session's capture()");
    app.add_option("--rounds", o.rounds, "rounds of the table; the best counts")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    CLI11_PARSE(app, argc, argv);
    char end = 0;
    if (!window.empty() && std::sscanf(window.c_str(), "%u,%u,%u,%u%c", &o.window.x, &o.window.y, &o.window.width,
                                       &o.window.height, &end) != 4) {
        std::cerr << "--window: '" << window << "' is not X,Y,W,H\n";
        return 2;
    }
    if (o.table) return bench::printRateTable(bench::RateTableOptions{o.frames, o.timeScale, o.testPattern, o.rounds});
    if (o.libraryLoop)
        return bench::printLibraryRate(o.window, o.binning,
                                       bench::RateTableOptions{o.frames, o.timeScale, o.testPattern, 1});
    try {
        client::keepFrameMemoryResident();
        const auto library = client::Library::load(client::LibraryKind::Simulated);
        library->simulator()->reset(true);
        library->simulator()->setTimeScale(o.timeScale);
        if (o.testPattern) library->simulator()->setFault("test_pattern", 1);
        client::Camera camera(library);
        client::Settings settings;
        settings.window = o.window;
        settings.binning = o.binning;
        settings.exposureMs = o.exposureMs;
        camera.apply(settings);
        camera.capture(); // the first frame settles the camera; the loop starts after it

        std::array<std::uint8_t, 64> block{};
        library->simulator()->lastBlock(block);
        const sim::SensorReadout readout = sim::decodeBlock(block);
        const double frameRealMs = (readout.exposureMs + readout.frameBytes / sim::STREAM_BYTES_PER_MS) / o.timeScale;

        const auto started = std::chrono::steady_clock::now();
        std::size_t touched = 0;
        for (unsigned i = 0; i < o.frames; ++i)
            touched += camera.capture().mosaic().size();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::printf("%.3f %.3f\n", o.frames / seconds, 1000.0 / frameRealMs);
        return touched > 0 ? 0 : 1;
    } catch (const client::Error &e) {
        std::cerr << "korvelux_client_frame_rate_bench: " << e.what() << "\n";
        return 1;
    }
}
