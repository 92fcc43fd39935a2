// colour_fits_bench.cpp: the frame-sized buffers the tool fills per colour FITS frame, from the driver's buffer to
// the file, and the time it spends on them.
//
// For each window: frames of the simulated camera captured through the client layer and written as the tool writes
// `capture --format fits --colour` (collectFrame, then writeFrameFiles). Every buffer of at least the raw frame's
// size that is allocated between asking for a frame and its file being complete is one the frame's bytes are copied
// or made into (the library's own buffer is made once, at load); their count per frame is the frame's full-frame
// copies after the driver's buffer. CFITSIO's own write buffer (allocated with malloc, of a fixed size) is not
// counted.
#include "allocation_counter.h"
#include "frame_files.h"
#include "korvelux/client/camera.h"
#include "korvelux/client/error.h"
#include "korvelux/client/frame_memory.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

using namespace korvelux;

namespace {

struct Window {
    const char *name;
    client::Window window;
    unsigned binning;
};

constexpr Window WINDOWS[] = {
    {"full 2048x1536 bin 1", {0, 0, 2048, 1536}, 1},
    {"full 2048x1536 bin 2", {0, 0, 2048, 1536}, 2},
    {"1023x767 at (513,385)", {513, 385, 1023, 767}, 1},
};

} // namespace

int main(int argc, char **argv) {
    unsigned frames = 20;
    CLI::App app{"Colour FITS files from simulated full frames: the colour and the file's writing, each beside a "
                 "copy of the same bytes."};
    app.add_option("--frames", frames, "frames to time")->capture_default_str()->check(CLI::PositiveNumber);
    CLI11_PARSE(app, argc, argv);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("korvelux_colour_fits_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    int status = 0;
    try {
        client::keepFrameMemoryResident();
        const auto library = client::Library::load(client::LibraryKind::Simulated);
        library->simulator()->reset(true);
        library->simulator()->setTimeScale(1000.0);
        client::Camera camera(library);
        tool::CaptureOptions options;
        options.formats = {tool::OutputFormat::Fits};
        options.colour = true;
        options.outputDir = folder.string();

        std::printf("colour FITS as the tool writes it, %u frames per window\n\n", frames);
        std::printf("%-24s %12s %16s %14s %12s\n", "window", "raw bytes", "frame-sized bufs", "their bytes",
                    "ms/frame");
        for (const Window &w : WINDOWS) {
            client::Settings settings;
            settings.window = w.window;
            settings.binning = w.binning;
            settings.exposureMs = 1;
            camera.apply(settings);
            camera.capture(); // settles the camera
            const std::size_t rawBytes =
                static_cast<std::size_t>(w.window.width / w.binning) * (w.window.height / w.binning);
            bench::countLargeAllocationsFrom(rawBytes);
            const std::uint64_t countBefore = bench::largeAllocationCount();
            const std::uint64_t bytesBefore = bench::largeAllocationBytes();
            double seconds = 0;
            for (unsigned n = 1; n <= frames; ++n) {
                client::Frame frame = camera.capture();
                // Only the host's share: the capture's copy out of the driver's buffer is counted, its wait is not.
                const auto started = std::chrono::steady_clock::now();
                const tool::CapturedFrame captured = tool::collectFrame(std::move(frame), options, n);
                std::string error;
                if (!tool::writeFrameFiles(captured, options, error)) {
                    std::cerr << error << "\n";
                    return 1;
                }
                seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            }
            bench::countLargeAllocationsFrom(SIZE_MAX);
            std::printf("%-24s %12zu %16.2f %13.2fx %12.2f\n", w.name, rawBytes,
                        static_cast<double>(bench::largeAllocationCount() - countBefore) / frames,
                        static_cast<double>(bench::largeAllocationBytes() - bytesBefore) / frames / rawBytes,
                        1000.0 * seconds / frames);
            std::filesystem::remove_all(folder);
            std::filesystem::create_directories(folder);
        }
        std::printf(
            "\nframe-sized bufs: buffers of at least the raw frame's size allocated per frame, from the copy out of "
            "the driver's buffer to the complete file; their bytes: in raw frames; ms/frame: the tool's work on "
            "the frame after capture (colour, FITS), wall time\n");
    } catch (const client::Error &e) {
        std::cerr << "korvelux_colour_fits_bench: " << e.what() << "\n";
        status = 1;
    }
    std::filesystem::remove_all(folder);
    return status;
}
