// client_frame_rate_bench.cpp: the client layer's capture loop on the simulated camera, timed: the rate a C++ host of
// the camera session reaches, for bench/python_frames_bench.py to set the Python module's frames() beside.
#include "korvelux/client/camera.h"
#include "korvelux/client/error.h"
#include "korvelux/client/frame_memory.h"
#include "sim/block_decoder.h"
#include "sim/frame_stream.h"
#include "stream_rate_table.h"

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
};

bool parse(int argc, char **argv, Options &o) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--test-pattern") {
            o.testPattern = true;
            continue;
        }
        if (name == "--table") {
            o.table = true;
            continue;
        }
        if (++i == argc) return false; // every other option takes a value
        const char *value = argv[i];
        if (name == "--window") {
            if (std::sscanf(value, "%u,%u,%u,%u", &o.window.x, &o.window.y, &o.window.width, &o.window.height) != 4)
                return false;
        } else if (name == "--binning") {
            o.binning = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
        } else if (name == "--exposure") {
            o.exposureMs = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
        } else if (name == "--frames") {
            o.frames = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
        } else if (name == "--rounds") {
            o.rounds = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
        } else if (name == "--time-scale") {
            o.timeScale = std::strtod(value, nullptr);
        } else {
            return false;
        }
    }
    return o.frames > 0 && o.rounds > 0;
}

} // namespace

int main(int argc, char **argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::cerr << "usage: korvelux_client_frame_rate_bench [--window X,Y,W,H] [--binning 1|2] [--exposure MS]\n"
                     "                                        [--frames N] [--time-scale F] [--test-pattern]\n"
                     "prints: frames per second reached, frames per second the sensor's timing allows\n"
                     "   or: korvelux_client_frame_rate_bench --table [--frames N] [--time-scale F] [--rounds N]\n"
                     "                                        [--test-pattern]\n"
                     "prints: the library's own loop, capture() and the frame stream for every window, side by side\n";
        return 2;
    }
    if (o.table) return bench::printRateTable(bench::RateTableOptions{o.frames, o.timeScale, o.testPattern, o.rounds});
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
