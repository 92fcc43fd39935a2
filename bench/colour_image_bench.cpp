// colour_image_bench.cpp: the client layer's colour image beside the driver's colour routine alone, per window.
//
// For each window a frame of the simulated camera (its sky, noise and all) is taken once; then, side by side in one
// run: the driver's routine over the whole lined-up mosaic into one blue, green, red buffer (the kernel alone, the
// floor); Frame::colourInto in both layouts into a reused image, and Frame::colour() into a new one; and memcpy of
// the colour image's bytes. The closing table gives each beside the kernel alone, with the goal.
#include "entry_points.h"
#include "korvelux/client/camera.h"
#include "korvelux/client/error.h"
#include "korvelux/client/frame_memory.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace korvelux::bench {

namespace {

constexpr int REPETITIONS = 5;
// Everything the client does after the kernel must cost less than half the kernel again.
constexpr double KERNEL_GOAL = 1.5;

struct Window {
    const char *name;
    client::Window window;
    unsigned binning;
};
constexpr Window WINDOWS[] = {
    {"full", {0, 0, 2048, 1536}, 1},
    {"bin 2", {0, 0, 2048, 1536}, 2},
    {"1023x767", {513, 385, 1023, 767}, 1},
};

// One window's frame and the buffers its benchmarks write into; they live for the whole run.
struct Case {
    std::string name;
    client::Frame frame;
    client::ColourImage layout;
    std::vector<std::uint8_t> lined; // the mosaic as the routine takes it, and the one sample it reads past
    std::vector<std::uint8_t> bgr;
    client::ColourImage image;
};

void add(RatioReporter &reporter, const std::string &name, const std::string &kernel, std::function<void()> run,
         double goal = KERNEL_GOAL) {
    benchmark::RegisterBenchmark(name.c_str(),
                                 [run](benchmark::State &state) {
                                     for (auto _ : state) {
                                         run();
                                         benchmark::ClobberMemory();
                                     }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(REPETITIONS);
    if (name != kernel) reporter.compare(name, {kernel, goal});
}

void registerCase(Case &c, const client::EntryPoints &e, RatioReporter &reporter) {
    const std::size_t bytes = c.bgr.size();
    const std::string kernel = c.name + ": kernel alone";
    add(reporter, kernel, kernel,
        [&c, &e] { e.debayerImage(c.lined.data(), c.bgr.data(), c.layout.width, c.layout.height + 1); });
    add(reporter, c.name + ": colourInto RGB", kernel,
        [&c] { c.frame.colourInto(c.image, client::ColourLayout::Interleaved); });
    add(reporter, c.name + ": colourInto planes", kernel,
        [&c] { c.frame.colourInto(c.image, client::ColourLayout::Planes); });
    add(reporter, c.name + ": colour(), new image", kernel, [&c] {
        const client::ColourImage image = c.frame.colour();
        benchmark::DoNotOptimize(image.rgb.data());
    });
    add(
        reporter, c.name + ": memcpy of the image", kernel,
        [&c, bytes] {
            std::memcpy(c.image.rgb.data(), c.bgr.data(), bytes);
            benchmark::DoNotOptimize(c.image.rgb.data());
        },
        0);
}

} // namespace

} // namespace korvelux::bench

int main(int argc, char **argv) {
    using namespace korvelux;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    try {
        client::keepFrameMemoryResident();
        const auto library = client::Library::load(client::LibraryKind::Simulated);
        library->simulator()->reset(true);
        library->simulator()->setTimeScale(1000.0);
        client::Camera camera(library);
        std::vector<bench::Case> cases;
        cases.reserve(std::size(bench::WINDOWS));
        for (const bench::Window &w : bench::WINDOWS) {
            client::Settings settings;
            settings.window = w.window;
            settings.binning = w.binning;
            settings.exposureMs = 1;
            camera.apply(settings);
            bench::Case &c = cases.emplace_back();
            c.name = w.name;
            c.frame = camera.capture();
            c.layout = client::colourLayoutOf(c.frame.geometry());
            const auto mosaic = c.frame.mosaic();
            for (unsigned y = 0; y <= c.layout.height; ++y) {
                const std::uint8_t *row = mosaic.data() +
                                          static_cast<std::size_t>(y + c.layout.firstRow) * c.frame.width() +
                                          c.layout.firstColumn;
                c.lined.insert(c.lined.end(), row, row + c.layout.width);
            }
            c.lined.push_back(0);
            c.bgr.resize(client::colourBytesOf(c.frame.geometry()));
            c.image.rgb.resize(c.bgr.size());
        }
        bench::RatioReporter reporter("kernel ms");
        for (bench::Case &c : cases)
            bench::registerCase(c, library->entryPoints(), reporter);
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
    } catch (const client::Error &e) {
        std::cerr << "korvelux_colour_image_bench: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
