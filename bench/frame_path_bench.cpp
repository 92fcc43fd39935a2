// frame_path_bench.cpp: line stripping, the 16-bit copy, every GETBUFFER mode, colour and binning on a full frame.
#include "driver/driver_state.h"
#include "exposure/line_stripping.h"
#include "image/wide_copy.h"
#include "korvelux/korvelux.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace korvelux::bench {

namespace {

// The full sensor at binning 1, as it streams and as it is delivered.
constexpr std::uint32_t FRAME_WIDTH = 2048;
constexpr std::uint32_t FRAME_HEIGHT = 1536;
constexpr std::uint32_t LINE_LENGTH = 2561;
constexpr std::size_t FRAME_SAMPLES = std::size_t{FRAME_WIDTH} * FRAME_HEIGHT;
constexpr int REPETITIONS = 5;

std::vector<std::uint8_t> noise(std::size_t bytes, std::uint32_t seed) {
    std::vector<std::uint8_t> data(bytes);
    std::mt19937 random(seed);
    for (std::uint8_t &b : data)
        b = static_cast<std::uint8_t>(random());
    return data;
}

// A compact frame in rawBuffer with its geometry, as an exposure leaves it.
void leaveFrameInRawBuffer() {
    const std::vector<std::uint8_t> frame = noise(FRAME_SAMPLES + 1, 1);
    std::memcpy(rawBuffer(), frame.data(), frame.size());
    DriverState &s = driverState();
    s.imageWidth = FRAME_WIDTH;
    s.imageHeight = FRAME_HEIGHT;
    s.wideValid = false;
}

// Registers the routine under name and memcpy of outputBytes beside it.
void registerPair(const std::string &name, std::size_t outputBytes, std::function<void()> routine) {
    benchmark::RegisterBenchmark(name.c_str(),
                                 [outputBytes, routine](benchmark::State &state) {
                                     for (auto _ : state) {
                                         routine();
                                         benchmark::ClobberMemory();
                                     }
                                     state.SetBytesProcessed(
                                         static_cast<std::int64_t>(state.iterations() * outputBytes));
                                 })
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(REPETITIONS);
    benchmark::RegisterBenchmark((MEMCPY_PREFIX + name).c_str(),
                                 [outputBytes](benchmark::State &state) {
                                     std::vector<std::uint8_t> from = noise(outputBytes, 2);
                                     std::vector<std::uint8_t> to(outputBytes);
                                     for (auto _ : state) {
                                         std::memcpy(to.data(), from.data(), outputBytes);
                                         benchmark::DoNotOptimize(to.data());
                                         benchmark::ClobberMemory();
                                     }
                                     state.SetBytesProcessed(
                                         static_cast<std::int64_t>(state.iterations() * outputBytes));
                                 })
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(REPETITIONS);
}

// Buffers the benchmarks write into; they live for the whole run.
struct Buffers {
    std::vector<std::uint8_t> streamed = noise(std::size_t{LINE_LENGTH} * FRAME_HEIGHT, 3);
    std::vector<std::uint8_t> landing = streamed;
    std::vector<std::uint8_t> stripped = std::vector<std::uint8_t>(FRAME_SAMPLES);
    std::vector<std::uint8_t> output = std::vector<std::uint8_t>(6 * FRAME_SAMPLES);
    std::vector<std::uint16_t> wideFrame = std::vector<std::uint16_t>(FRAME_SAMPLES + 1);
    // BinImage to 1024 x 768 reads 4 w h + 2 w - 1 bytes: the frame and one row more.
    std::vector<std::uint8_t> binning = noise(FRAME_SAMPLES + FRAME_WIDTH, 4);
};

void registerAll(Buffers &b) {
    for (std::size_t i = 0; i < b.wideFrame.size(); ++i)
        b.wideFrame[i] = static_cast<std::uint16_t>(rawBuffer()[i] << 8);

    registerPair("stripLines in place", FRAME_SAMPLES,
                 [&b] { stripLines(b.landing.data(), b.landing.data(), FRAME_HEIGHT, FRAME_WIDTH, LINE_LENGTH); });
    registerPair("stripLines to caller buffer", FRAME_SAMPLES,
                 [&b] { stripLines(b.streamed.data(), b.stripped.data(), FRAME_HEIGHT, FRAME_WIDTH, LINE_LENGTH); });
    registerPair("convertTo16", 2 * FRAME_SAMPLES, [] {
        driverState().wideValid = false;
        convertTo16();
    });

    // Output bytes of each GETBUFFER mode for a count of the whole frame.
    const struct {
        unsigned mode;
        std::size_t count, outputBytes;
    } modes[] = {
        {0, 2 * FRAME_SAMPLES, 2 * FRAME_SAMPLES},
        {1, FRAME_SAMPLES, FRAME_SAMPLES},
        {2, FRAME_SAMPLES, 3 * FRAME_SAMPLES},
        {3, FRAME_SAMPLES, 6 * FRAME_SAMPLES},
        {4, 0, 3 * std::size_t{FRAME_WIDTH} * (FRAME_HEIGHT - 1)},
        {5, FRAME_SAMPLES, 2 * FRAME_SAMPLES},
        {6, FRAME_SAMPLES, 4 * FRAME_SAMPLES},
    };
    for (const auto &m : modes) {
        registerPair("GETBUFFER mode " + std::to_string(m.mode), m.outputBytes, [&b, m] {
            SETBUFFERMODE(m.mode);
            GETBUFFER(b.output.data(), static_cast<unsigned>(m.count));
        });
    }

    const std::size_t colourBytes = 3 * std::size_t{FRAME_WIDTH} * (FRAME_HEIGHT - 1);
    registerPair("debayerImage", colourBytes,
                 [&b] { debayerImage(rawBuffer(), b.output.data(), FRAME_WIDTH, FRAME_HEIGHT); });
    registerPair("debayerImageW", colourBytes,
                 [&b] { debayerImageW(b.wideFrame.data(), b.output.data(), FRAME_WIDTH, FRAME_HEIGHT); });
    // Half of the full frame, in place: 1024 x 768 outputs.
    registerPair("BinImage", FRAME_SAMPLES / 4,
                 [&b] { BinImage(b.binning.data(), FRAME_WIDTH / 2, FRAME_HEIGHT / 2); });
}

} // namespace

} // namespace korvelux::bench

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    korvelux::bench::leaveFrameInRawBuffer();
    korvelux::bench::Buffers buffers;
    korvelux::bench::registerAll(buffers);
    korvelux::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
