// frame_path_bench.cpp: line stripping, the 16-bit copy, every GETBUFFER mode, colour and binning on a full frame.
#include "camera/camera_state.h"
#include "exposure/line_stripping.h"
#include "image/binning.h"
#include "image/colour_reconstruction.h"
#include "image/frame_buffers.h"
#include "image/frame_output.h"
#include "image/kernel_targets.h"
#include "peer_colour.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace korvelux::bench {

namespace {

// The full sensor at binning 1, as it streams and as it is delivered.
constexpr std::uint32_t FRAME_WIDTH = 2048;
constexpr std::uint32_t FRAME_HEIGHT = 1536;
constexpr std::uint32_t LINE_LENGTH = 2561;
constexpr std::size_t FRAME_SAMPLES = std::size_t{FRAME_WIDTH} * FRAME_HEIGHT;
constexpr std::size_t COLOUR_BYTES = 3 * std::size_t{FRAME_WIDTH} * (FRAME_HEIGHT - 1);
constexpr int REPETITIONS = 5;

// The goals, as ratios to memcpy of the output and as speed-ups over peers.
constexpr double COPY_SPEED = 1.5;
constexpr double WIDE_COLOUR_SPEED = 2.0;
constexpr double OPENCV_SPEED_UP = 2.0;
constexpr double DC1394_SIMPLE_SPEED_UP = 3.0;

std::vector<std::uint8_t> noise(std::size_t bytes, std::uint32_t seed) {
    std::vector<std::uint8_t> data(bytes);
    std::mt19937 random(seed);
    for (std::uint8_t &b : data)
        b = static_cast<std::uint8_t>(random());
    return data;
}

// A compact frame in rawBuffer with its geometry, as an exposure leaves it.
void leaveFrameInRawBuffer() {
    CameraState &camera = cameraState();
    const std::vector<std::uint8_t> frame = noise(FRAME_SAMPLES + 1, 1);
    std::memcpy(rawBuffer(), frame.data(), frame.size());
    camera.geometry.imageWidth = FRAME_WIDTH;
    camera.geometry.imageHeight = FRAME_HEIGHT;
    frameBufferState().wideValid = false;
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

class Registry {
  public:
    explicit Registry(RatioReporter &reporter) : reporter_(reporter) {}

    // Registers routine under name, run on the given kernel target (none:
    // the target does not matter to it), beside memcpy of comparedBytes.
    void add(const std::string &name, std::size_t comparedBytes, double goal, std::function<void()> routine,
             std::optional<KernelTarget> target = std::nullopt) {
        const std::string full = target ? name + " [" + target->name + "]" : name;
        const std::int64_t id = target ? target->id : 0;
        benchmark::RegisterBenchmark(full.c_str(),
                                     [routine, id](benchmark::State &state) {
                                         useKernelTarget(id);
                                         for (auto _ : state) {
                                             routine();
                                             benchmark::ClobberMemory();
                                         }
                                         useKernelTarget(0);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(REPETITIONS);
        reporter_.compare(full, {memcpyOf(comparedBytes), goal});
    }

  private:
    // memcpy of a byte count, registered once however many routines share it.
    std::string memcpyOf(std::size_t bytes) {
        const std::string name = MEMCPY_PREFIX + std::to_string(bytes) + " bytes";
        if (!memcpySizes_.insert(bytes).second) return name;
        benchmark::RegisterBenchmark(name.c_str(),
                                     [bytes](benchmark::State &state) {
                                         std::vector<std::uint8_t> from = noise(bytes, 2);
                                         std::vector<std::uint8_t> to(bytes);
                                         for (auto _ : state) {
                                             std::memcpy(to.data(), from.data(), bytes);
                                             benchmark::DoNotOptimize(to.data());
                                             benchmark::ClobberMemory();
                                         }
                                     })
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(REPETITIONS);
        return name;
    }

    RatioReporter &reporter_;
    std::set<std::size_t> memcpySizes_;
};

// The kernel targets measured: the best this processor runs, where the goals
// apply, and the baseline, what the oldest processor of the architecture gets;
// or every one between them too.
std::vector<KernelTarget> measuredTargets(bool everyTarget) {
    const std::vector<KernelTarget> all = kernelTargets();
    if (everyTarget) return all;
    std::vector<KernelTarget> out{all.front()};
    if (all.size() > 1) out.push_back(all.back());
    return out;
}

void registerAll(Buffers &b, RatioReporter &reporter, bool everyTarget) {
    Registry r(reporter);
    for (std::size_t i = 0; i < b.wideFrame.size(); ++i)
        b.wideFrame[i] = static_cast<std::uint16_t>(rawBuffer()[i] << 8);

    // Copies, whatever the processor.
    r.add("stripLines in place", FRAME_SAMPLES, 0,
          [&b] { stripLines(b.landing.data(), b.landing.data(), FRAME_HEIGHT, FRAME_WIDTH, LINE_LENGTH); });
    r.add("stripLines to caller buffer", FRAME_SAMPLES, 0,
          [&b] { stripLines(b.streamed.data(), b.stripped.data(), FRAME_HEIGHT, FRAME_WIDTH, LINE_LENGTH); });
    for (unsigned mode : {0u, 1u}) {
        const std::size_t bytes = mode == 0 ? 2 * FRAME_SAMPLES : FRAME_SAMPLES;
        r.add("GETBUFFER mode " + std::to_string(mode), bytes, 0, [&b, mode, bytes] {
            setBufferMode(mode);
            copyFrameOut(b.output.data(), static_cast<std::uint32_t>(bytes));
        });
    }

    const std::vector<KernelTarget> targets = measuredTargets(everyTarget);
    for (std::size_t t = 0; t < targets.size(); ++t) {
        const KernelTarget &target = targets[t];
        // The goals are for the best target.
        const auto goal = [t](double g) { return t == 0 ? g : 0.0; };
        r.add(
            "debayerImage", COLOUR_BYTES, goal(COPY_SPEED),
            [&b] { reconstructColour(rawBuffer(), b.output.data(), FRAME_WIDTH, FRAME_HEIGHT); }, target);
        r.add(
            "debayerImageW", COLOUR_BYTES, goal(WIDE_COLOUR_SPEED),
            [&b] { reconstructColour(b.wideFrame.data(), b.output.data(), FRAME_WIDTH, FRAME_HEIGHT); }, target);
        // Output bytes of each converting GETBUFFER mode for a count of the whole frame.
        const struct {
            unsigned mode;
            std::size_t outputBytes;
            double goal;
        } modes[] = {
            {2, 3 * FRAME_SAMPLES, COPY_SPEED},   {3, 6 * FRAME_SAMPLES, COPY_SPEED},
            {4, COLOUR_BYTES, WIDE_COLOUR_SPEED}, {5, 2 * FRAME_SAMPLES, COPY_SPEED},
            {6, 4 * FRAME_SAMPLES, COPY_SPEED},
        };
        for (const auto &m : modes) {
            r.add(
                "GETBUFFER mode " + std::to_string(m.mode), m.outputBytes, goal(m.goal),
                [&b, m] {
                    setBufferMode(m.mode);
                    copyFrameOut(b.output.data(), static_cast<std::uint32_t>(FRAME_SAMPLES));
                },
                target);
        }
        r.add(
            "convertTo16", 2 * FRAME_SAMPLES, goal(COPY_SPEED),
            [] {
                frameBufferState().wideValid = false;
                convertTo16();
            },
            target);
        // Half of the full frame, in place: 1024 x 768 outputs, against a
        // copy of the frame it reads.
        r.add(
            "BinImage (against its input)", FRAME_SAMPLES, goal(COPY_SPEED),
            [&b] { binHalf(b.binning.data(), FRAME_WIDTH / 2, FRAME_HEIGHT / 2); }, target);
    }

    // Our colour beside other libraries' on the same mosaic.
    const std::string ours = "debayerImage [" + targets.front().name + "]";
    for (const PeerRoutine &peer : peerColourRoutines(rawBuffer(), b.output.data(), FRAME_WIDTH, FRAME_HEIGHT)) {
        r.add(peer.name, peer.outputBytes, 0, peer.run);
        const double speedUp = peer.name == OPENCV_PEER          ? OPENCV_SPEED_UP
                               : peer.name == DC1394_SIMPLE_PEER ? DC1394_SIMPLE_SPEED_UP
                                                                 : 0.0;
        reporter.compareWithPeer({ours, peer.name, speedUp});
        for (std::size_t t = 1; t < targets.size(); ++t)
            reporter.compareWithPeer({"debayerImage [" + targets[t].name + "]", peer.name, 0});
    }
    for (const std::string &missing : peersNotBuilt())
        std::printf("built without %s: its colour routine is not compared\n", missing.c_str());
    std::printf("image kernels run on %s; measured:", activeKernelTarget().name.c_str());
    for (const KernelTarget &t : targets)
        std::printf(" %s", t.name.c_str());
    std::printf(" (best first; goals apply to the best)\n");
}

} // namespace

} // namespace korvelux::bench

int main(int argc, char **argv) {
    // Our own option, taken out before Google Benchmark reads the rest.
    bool everyTarget = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--every-kernel-target") == 0) {
            everyTarget = true;
        } else {
            // Google Benchmark prints its own options and ends; ours comes first.
            if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
                std::printf("%s: the image routines and the frame output beside memcpy of their output bytes, on the "
                            "best and the baseline kernel target, and our colour beside OpenCV's and libdc1394's.\n"
                            "  --every-kernel-target  every kernel target between the best and the baseline too\n"
                            "and Google Benchmark's options:\n",
                            argv[0]);
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    korvelux::bench::leaveFrameInRawBuffer();
    korvelux::bench::Buffers buffers;
    korvelux::bench::RatioReporter reporter;
    korvelux::bench::registerAll(buffers, reporter, everyTarget);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
