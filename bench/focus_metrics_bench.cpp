// focus_metrics_bench.cpp: the time the focus metrics of a frame take beside the sensor's read-out time of that
// frame and a copy of its bytes, on frames of the simulated camera (in focus, defocused) and on hard cases made here.
#include "korvelux/analysis/focus_metrics.h"
#include "korvelux/client/camera.h"
#include "korvelux/client/error.h"
#include "sim/block_decoder.h"
#include "sim/frame_stream.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <random>
#include <string>
#include <vector>

using namespace korvelux;

namespace {

using Clock = std::chrono::steady_clock;

// One case of the table. Captured and synthetic images share this form, so main times them with
// the same loop; pixels holds width * height bytes, one per pixel, row after row without padding.
struct Image {
    std::string name;
    unsigned width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
    double readoutMs = 0; // the sensor's, for a frame of this size
};

// Needs at least one round, since the result is read from times by index. With 15 rounds it
// returns the 8th smallest time, with 60 the 31st; nth_element puts just that one in its place,
// which is enough here. A median keeps a few interrupted rounds from shifting the result.
template <typename Work> double medianMs(unsigned rounds, Work &&work) {
    std::vector<double> times;
    for (unsigned i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
}

// A frame of the simulated camera, and the time the sensor takes to read it out (the stream of its bytes at the
// pixel clock, without the exposure).
Image capture(client::Camera &camera, client::Library &library, const std::string &name, client::Window window,
              double defocus, unsigned exposureMs = 200) {
    // The defocus is state of the simulator rather than of Settings, so each call sets it again
    // before its frame is taken.
    library.simulator()->setDefocus(defocus);
    client::Settings settings;
    settings.window = window;
    settings.exposureMs = exposureMs;
    camera.apply(settings);
    const client::Frame frame = camera.capture();
    std::array<std::uint8_t, 64> block{};
    // Read after capture(), so that the block describes this frame and not the one before.
    library.simulator()->lastBlock(block);
    const sim::SensorReadout readout = sim::decodeBlock(block);
    const auto mosaic = frame.mosaic();
    // The pixels are copied out because the frame ends with this function. The read-out time is in
    // the camera's own time, not divided by the simulator's time scale: at 24,000 bytes per ms,
    // 3,145,728 bytes come to about 131 ms.
    return {name,
            frame.width(),
            frame.height(),
            {mosaic.begin(), mosaic.end()},
            readout.frameBytes / sim::STREAM_BYTES_PER_MS};
}

Image noiseFrame(double readoutMs) {
    Image image{"noise only", 2048, 1536, std::vector<std::uint8_t>(2048 * 1536), readoutMs};
    // The fixed seed gives the same noise on every run, so timings of different runs compare.
    std::mt19937 random(5);
    std::normal_distribution<double> noise(40.0, 6.0);
    for (auto &p : image.pixels)
        p = static_cast<std::uint8_t>(std::clamp(noise(random), 0.0, 255.0));
    // Values are clamped before the cast because converting a double outside 0 to 255 to a byte is
    // undefined.
    return image;
}

// Areas of two cells everywhere: the search stops at its bound of areas.
Image manyAreas(double readoutMs) {
    // cy and cx count cells of 2x2 pixels. Each takes 256 values (1 to 766 by 3, 1 to 1021 by 4),
    // which gives 256 * 256 = 65,536 areas. Each memset brightens four pixels of one row, touching
    // two neighbouring cells, and two dark cells separate an area from the next in both
    // directions. The last one ends at column 2045 of row 1532, inside the image.
    Image image{"65536 little areas", 2048, 1536, std::vector<std::uint8_t>(2048 * 1536, 10), readoutMs};
    for (unsigned cy = 1; cy < 768; cy += 3)
        for (unsigned cx = 1; cx + 1 < 1024; cx += 4)
            std::memset(&image.pixels[std::size_t{2 * cy} * 2048 + 2 * cx], 120, 4);
    return image;
}

} // namespace

int main(int argc, char **argv) {
    CLI::App app{"The focus metrics (stars, HFR, FWHM) of simulated full frames in and out of focus, a 640x480 window, "
                 "a noise frame and 65,536 little areas: their time beside a copy of the image and the camera's "
                 "read-out of it."};
    CLI11_PARSE(app, argc, argv);
    try {
        const auto library = client::Library::load(client::LibraryKind::Simulated);
        library->simulator()->reset(true);
        library->simulator()->setTimeScale(50);
        client::Camera camera(library);
        std::vector<Image> images;
        images.push_back(capture(camera, *library, "full frame, in focus", {0, 0, 2048, 1536}, 0));
        images.push_back(capture(camera, *library, "full frame, defocus 10", {0, 0, 2048, 1536}, 10));
        images.push_back(capture(camera, *library, "full frame, defocus 40", {0, 0, 2048, 1536}, 40, 3000));
        images.push_back(capture(camera, *library, "640 x 480, in focus", {704, 528, 640, 480}, 0));
        // The made images have the full frame's size, so they borrow the read-out time of
        // images[0], which must stay a full frame.
        images.push_back(noiseFrame(images[0].readoutMs));
        images.push_back(manyAreas(images[0].readoutMs));
        camera.close();

        std::printf("%-24s %11s %6s %9s %9s %11s %10s\n", "image", "pixels", "stars", "metrics", "copy", "read-out",
                    "metrics /");
        std::printf("%-24s %11s %6s %9s %9s %11s %10s\n", "", "", "", "ms", "ms", "ms", "read-out");
        for (const Image &image : images) {
            analysis::FocusMetrics metrics;
            // Small images get more rounds: 640 x 480 is 307,200 pixels and runs 60 times, a full
            // frame 15 times.
            const unsigned rounds = image.pixels.size() > 1000000 ? 15 : 60;
            const double metricsMs = medianMs(rounds, [&] {
                metrics = analysis::focusMetricsOf(imaging::mosaicView(image.pixels, image.width, image.height));
            });
            // Allocated and filled before the timing, so copyMs covers the memcpy alone.
            std::vector<std::uint8_t> copy(image.pixels.size());
            unsigned sink = 0;
            const double copyMs = medianMs(rounds, [&] {
                std::memcpy(copy.data(), image.pixels.data(), image.pixels.size());
                sink += copy[sink % copy.size()]; // the copy is read, so it is not left out
            });
            std::printf("%-24s %5u x %4u %6u %9.2f %9.3f %11.2f %10.3f%s\n", image.name.c_str(), image.width,
                        image.height, metrics.stars, metricsMs, copyMs, image.readoutMs, metricsMs / image.readoutMs,
                        metrics.searchCapped ? "  (search capped)" : "");
            // Uses sink after the loop so that the reads stay. The line break is not printed in
            // practice: 60 rounds add at most 60 * 255 = 15,300.
            if (sink == 0xffffffff) std::printf("\n");
        }
        std::printf("goal: metrics of a full frame in less than its read-out time (ratio below 1)\n");
        // The goal is only printed; a ratio above 1 does not change the exit status.
        return 0;
    } catch (const client::Error &e) {
        std::cerr << "korvelux_focus_metrics_bench: " << e.what() << "\n";
        return 1;
    }
}
