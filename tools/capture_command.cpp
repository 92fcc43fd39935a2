// capture_command.cpp: the capture loop: apply the settings, take each frame through the client layer, write the
// files.
#include "commands.h"

#include "driver_session.h"
#include "frame_files.h"
#include "interrupt.h"
#include "output_files.h"
#include "progress_display.h"

#include "korvelux/client/error.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>

namespace korvelux::tool {

namespace {

client::Settings settingsOf(const CaptureOptions &o) {
    client::Settings s;
    s.window = o.window;
    s.binning = o.binning;
    s.exposureMs = o.exposureMs;
    s.gainPercent = o.gainPercent;
    s.vblank = o.vblank;
    return s;
}

FrameImage rawImage(const client::Frame &frame) {
    const auto mosaic = frame.mosaic();
    return {frame.width(), frame.height(), 1, {mosaic.begin(), mosaic.end()}};
}

CapturedFrame collectFrame(const client::Frame &frame, const CaptureOptions &o, unsigned frameNumber) {
    CapturedFrame captured;
    captured.raw = rawImage(frame);
    const bool colourWanted = o.colour && std::any_of(o.formats.begin(), o.formats.end(),
                                                      [](OutputFormat f) { return f != OutputFormat::Raw; });
    if (colourWanted) {
        client::ColourImage colour = frame.colour();
        captured.colour = FrameImage{colour.width, colour.height, 3, std::move(colour.rgb)};
    }
    captured.info.exposureMs = frame.exposureMs();
    captured.info.binning = frame.geometry().binning;
    captured.info.gainPercent = frame.gainPercent();
    captured.info.frameNumber = frameNumber;
    captured.info.exposureStart = frame.startUtc();
    captured.info.bayerPattern = std::string(client::patternName(frame.geometry().pattern));
    return captured;
}

ExitStatus interruptedRun(ProgressDisplay &progress, client::Camera &camera) {
    progress.clear();
    std::cerr << "korvelux: interrupted; the frame in progress was abandoned\n";
    camera.close();
    return ExitStatus::Interrupted;
}

} // namespace

ExitStatus runCapture(const ToolOptions &options) {
    const CaptureOptions &o = options.capture;
    if (const auto problem = prepareOutputFolder(o.outputDir)) {
        std::cerr << "korvelux: --output: " << *problem << "\n";
        return ExitStatus::BadInput;
    }
    const client::Settings settings = settingsOf(o);
    if (const auto problem = client::problemWith(settings)) {
        std::cerr << "korvelux: " << *problem << "\n";
        return ExitStatus::BadInput;
    }

    ExitStatus failure{};
    const auto library = loadDriver(options.simulation, failure);
    if (!library) return failure;
    const auto camera = openCamera(library);
    if (interrupted()) return ExitStatus::Interrupted;
    if (!camera) return ExitStatus::Failure;

    ProgressDisplay progress(stderr, isatty(STDERR_FILENO) == 1);
    camera->apply(settings);
    // Ctrl-C is noticed while a frame is awaited: the capture is cancelled from its own progress callback.
    const client::ProgressCallback onProgress = [&](const client::CaptureProgress &p) {
        if (interrupted()) camera->cancel();
        progress.exposureLeft(p.exposureLeftMs);
    };

    for (unsigned n = 1; n <= o.count; ++n) {
        if (interrupted()) break;
        progress.frameStarted(n, o.count);
        std::optional<client::Frame> frame;
        try {
            frame = camera->capture(onProgress);
        } catch (const client::Error &e) {
            progress.clear();
            switch (e.kind()) {
            case client::ErrorKind::Cancelled:
                return interruptedRun(progress, *camera);
            case client::ErrorKind::FrameTimedOut:
                std::cerr << "korvelux: frame " << n << " of " << o.count << " did not arrive within "
                          << (camera->frameTimeBudget().count() + 500) / 1000
                          << " s; the camera stopped sending (check its cable and power)\n";
                break;
            case client::ErrorKind::FrameFailed:
                std::cerr << "korvelux: frame " << n << " of " << o.count
                          << " did not arrive: the driver gave up on it (a damaged frame, or the camera left)\n";
                break;
            default:
                std::cerr << "korvelux: frame " << n << " of " << o.count << ": " << e.what() << "\n";
                break;
            }
            camera->close();
            return ExitStatus::Failure;
        }
        progress.clear();

        std::string error;
        const auto written = writeFrameFiles(collectFrame(*frame, o, n), o, error);
        if (!written) {
            std::cerr << "korvelux: " << error << "\n";
            return ExitStatus::Failure;
        }
        for (const std::string &path : *written)
            std::cout << path << "\n";
        std::cout.flush();
    }

    if (interrupted()) return interruptedRun(progress, *camera);
    camera->close();
    return ExitStatus::Success;
}

} // namespace korvelux::tool
