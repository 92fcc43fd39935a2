// live_view_bench.cpp: korvelux live's cost to the camera: the frame rate of the live loop with eight viewers on the
// MJPEG stream beside the client layer's own capture loop and the bare frame stream, at 640 x 480 and full frame; and
// the time a full frame's JPEG, stretch and metrics take beside its read-out time. Prints a table; no goal is asserted.
// Usage: korvelux_live_view_bench [--seconds S]
#include "display_stretch.h"
#include "jpeg_encoder.h"
#include "live_feed.h"
#include "live_loop.h"
#include "live_server.h"

#include "korvelux/analysis/focus_metrics.h"
#include "korvelux/client/camera.h"
#include "korvelux/client/error.h"
#include "korvelux/client/frame_memory.h"

#include <CLI/CLI.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

using namespace korvelux;
using Clock = std::chrono::steady_clock;

namespace {

int viewerCount = 8; // the live view's default cap; --viewers
constexpr int ROUNDS = 2;
constexpr double STREAM_BYTES_PER_MS = 24000; // the camera's pixel clock: one byte per clock

// A viewer that reads the MJPEG stream as fast as the socket gives it and counts the parts.
void watch(int port, const std::atomic<bool> &stop, std::atomic<long> &parts) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return;
    }
    const std::string request = "GET /stream.mjpg HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::vector<char> buffer(1 << 16);
    std::string tail;
    const std::string boundary = "--korvelux-frame";
    while (!stop) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) break;
        // Boundaries split across reads are found in the last bytes kept from the read before.
        std::string text = tail + std::string(buffer.data(), static_cast<std::size_t>(n));
        for (std::size_t at = text.find(boundary); at != std::string::npos; at = text.find(boundary, at + 1))
            ++parts;
        tail = text.size() > boundary.size() ? text.substr(text.size() - boundary.size() + 1) : text;
    }
    close(fd);
}

struct Rates {
    double library = 0;   // frames per second of capture() alone
    double stream = 0;    // of the session's frame stream with a consumer that only takes the frames
    double live = 0;      // of the camera under the live loop with the viewers
    double perViewer = 0; // frames each viewer received per second
};

double captureRate(client::Camera &camera, const client::Settings &settings, double seconds) {
    camera.apply(settings);
    camera.capture(); // settles the camera
    const auto start = Clock::now();
    unsigned frames = 0;
    while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
        camera.capture();
        ++frames;
    }
    return frames / std::chrono::duration<double>(Clock::now() - start).count();
}

// The stream as the live view asks for it (the newest frame only), its frames taken and dropped at once.
double streamRate(client::Camera &camera, const client::Settings &settings, double seconds) {
    client::StreamOptions options;
    options.depth = 1;
    options.overflow = client::StreamOverflow::KeepNewest;
    const std::unique_ptr<client::FrameStream> stream = camera.stream(settings, options);
    std::shared_ptr<const client::Frame> frame;
    for (int i = 0; i < 3; ++i) // settles the camera
        frame = stream->next();
    if (!frame) return 0;
    const std::uint64_t first = frame->sequence();
    const auto start = Clock::now();
    while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
        std::shared_ptr<const client::Frame> next = stream->next();
        if (!next) break;
        frame = std::move(next);
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    stream->stop();
    return (frame->sequence() - first) / elapsed;
}

// The camera's frames per second under the live loop with viewerCount viewers on the MJPEG stream, and the parts each
// viewer received per second.
std::pair<double, double> liveRate(client::Camera &camera, const client::Settings &settings, double seconds) {
    auto feed = std::make_shared<live::LiveFeed>();
    live::LiveLoop loop(camera, live::LiveSettings{settings, false, std::nullopt}, feed,
                        [](const std::string &m) { std::cerr << "live: " << m << "\n"; });
    live::ServerOptions options;
    options.maxViewers = std::max(1, viewerCount);
    live::LiveServer server(loop, feed, options);
    const int port = server.bind("127.0.0.1", 0);
    server.start();
    loop.start();
    std::atomic<bool> stop{false};
    std::atomic<long> parts{0};
    std::vector<std::thread> viewers;
    for (int i = 0; i < viewerCount; ++i)
        viewers.emplace_back(watch, port, std::cref(stop), std::ref(parts));
    // Past the first frames, so the loop runs at its pace.
    const auto latest = [&] { return feed->latest(); };
    const auto frameAfter = [&](std::uint64_t sequence) {
        std::shared_ptr<const live::ShownFrame> shown = latest();
        while (!shown || shown->sequence <= sequence) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            shown = latest();
        }
        return shown;
    };
    const std::uint64_t begin = frameAfter(0)->sequence;
    const std::shared_ptr<const live::ShownFrame> first = frameAfter(begin + 2);
    const long partsBefore = parts;
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // The span runs from one frame to another, as the other loops' do: frames counted over a fixed time would be
    // short of a whole frame in most runs, 3 % of a full frame's rate over 5 s.
    const std::shared_ptr<const live::ShownFrame> last = frameAfter(latest() ? latest()->sequence : 0);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const double span = std::chrono::duration<double>(last->taken - first->taken).count();
    const long partsAfter = parts;
    stop = true;
    for (auto &v : viewers)
        v.join();
    loop.stop();
    server.stop();
    // Published frames: the camera's sequence numbers, so frames the viewers skipped still count for the camera.
    return {static_cast<double>(last->sequence - first->sequence) / span,
            viewerCount > 0 ? (partsAfter - partsBefore) / elapsed / viewerCount : 0};
}

// The capture loop, the stream and the live loop in turns, ROUNDS times each, so a change of the machine's load falls
// on both.
Rates measure(client::Camera &camera, const client::Window &window, double seconds) {
    client::Settings settings;
    settings.window = window;
    settings.exposureMs = 1;
    Rates rates;
    for (int round = 0; round < ROUNDS; ++round) {
        rates.library += captureRate(camera, settings, seconds / ROUNDS) / ROUNDS;
        rates.stream += streamRate(camera, settings, seconds / ROUNDS) / ROUNDS;
        const auto [live, perViewer] = liveRate(camera, settings, seconds / ROUNDS);
        rates.live += live / ROUNDS;
        rates.perViewer += perViewer / ROUNDS;
    }
    return rates;
}

template <typename Work> double millisecondsPer(Work work, int repeats) {
    const auto start = Clock::now();
    for (int i = 0; i < repeats; ++i)
        work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / repeats;
}

} // namespace

int main(int argc, char **argv) {
    double seconds = 5;
    CLI::App app{"The live view's loop with MJPEG viewers beside the client layer's capture loop alone, on the "
                 "simulated camera at real time."};
    app.add_option("--seconds", seconds, "seconds each loop runs")->capture_default_str()->check(CLI::PositiveNumber);
    app.add_option("--viewers", viewerCount, "MJPEG viewers of the live loop")
        ->capture_default_str()
        ->check(CLI::Range(0, static_cast<int>(live::MAX_MAX_VIEWERS)));
    CLI11_PARSE(app, argc, argv);
    try {
        client::keepFrameMemoryResident();
        const auto library = client::Library::load(client::LibraryKind::Simulated);
        library->simulator()->reset(true);
        library->simulator()->setTimeScale(1); // real camera time: the read-out takes what it takes on a camera
        client::Camera camera(library);

        std::printf("Live loop with %d MJPEG viewers beside the client layer's capture loop (1 ms exposures, %.0f s "
                    "each, in %d turns)\n",
                    viewerCount, seconds, ROUNDS);
        std::printf("%-12s %12s %11s %10s %9s %12s %7s %15s\n", "window", "capture fps", "stream fps", "live fps",
                    "live/cap", "live/stream", "goal", "per viewer fps");
        const struct {
            const char *name;
            client::Window window;
        } windows[] = {{"640 x 480", {704, 528, 640, 480}}, {"2048 x 1536", {}}};
        for (const auto &w : windows) {
            const Rates r = measure(camera, w.window, seconds);
            std::printf("%-12s %12.2f %11.2f %10.2f %9.3f %12.3f %7s %15.2f\n", w.name, r.library, r.stream, r.live,
                        r.live / r.library, r.live / r.stream, ">=0.97", r.perViewer);
        }

        client::Settings full;
        full.exposureMs = 1;
        camera.apply(full);
        const client::Frame frame = camera.capture();
        const double readoutMs = frame.mosaic().size() / STREAM_BYTES_PER_MS;
        live::JpegEncoder encoder;
        const analysis::FocusMetrics metrics = analysis::focusMetricsOf(frame.mosaicView());
        const live::StretchTable table = live::displayStretchOf(metrics.histogram);
        std::vector<std::uint8_t> grey(frame.mosaic().begin(), frame.mosaic().end());
        const client::ColourImage colour = frame.colour();
        const int repeats = 10;
        const double metricsMs = millisecondsPer([&] { (void)analysis::focusMetricsOf(frame.mosaicView()); }, repeats);
        const double stretchMs = millisecondsPer([&] { live::applyStretch(table, grey); }, repeats);
        const double greyMs = millisecondsPer(
            [&] { (void)encoder.encode(imaging::mosaicView(grey, frame.width(), frame.height())); }, repeats);
        const double colourMs = millisecondsPer(
            [&] {
                client::ColourImage c = frame.colour();
                live::applyStretch(table, c.rgb);
                (void)encoder.encode(c.view());
            },
            repeats);
        std::printf("\nA full frame (2048 x 1536) beside its read-out time of %.1f ms (%d runs each)\n", readoutMs,
                    repeats);
        std::printf("%-40s %10s %8s %8s\n", "work", "ms", "ratio", "goal");
        const struct {
            const char *name;
            double ms;
        } rows[] = {{"focus metrics", metricsMs},
                    {"display stretch (grey)", stretchMs},
                    {"JPEG, grey", greyMs},
                    {"colour + stretch + JPEG, colour", colourMs},
                    {"metrics + stretch + JPEG, grey", metricsMs + stretchMs + greyMs},
                    {"metrics + colour, stretch, JPEG", metricsMs + colourMs}};
        for (const auto &row : rows)
            std::printf("%-40s %10.2f %8.3f %8s\n", row.name, row.ms, row.ms / readoutMs, "<1");
        return 0;
    } catch (const client::Error &e) {
        std::cerr << "korvelux_live_view_bench: " << e.what() << "\n";
        return 1;
    }
}
