// capture_command.cpp: the capture loop: program the camera, take each frame on the driver's thread, wait with a
// time-out, write the files.
#include "commands.h"

#include "camera_session.h"
#include "frame_files.h"
#include "frame_semaphore.h"
#include "interrupt.h"
#include "output_files.h"
#include "progress_display.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <thread>

namespace korvelux::tool {

namespace {

using namespace std::chrono;
using SteadyClock = steady_clock;

constexpr milliseconds WAIT_SLICE{100};
// Camera time beyond the exposure: the read-out, a settle the driver may add
// when it reprograms, and its bulk time-out of 2 s. Twice the exposure, so the
// driver may read a damaged frame once more before the tool gives up.
constexpr double CAMERA_MARGIN_MS = 6000;
// Real time for the host side: starting the driver's thread, stripping lines.
constexpr double HOST_MARGIN_MS = 3000;

enum class FrameResult { Arrived, Failed, TimedOut, Interrupted };

struct CaptureRun {
    const KorveluxApi &api;
    const CaptureOptions &options;
    double speed;
    FrameSemaphore &semaphore;
    ProgressDisplay &progress;
};

double frameBudgetMs(unsigned exposureMs, double speed) {
    return (2.0 * exposureMs + CAMERA_MARGIN_MS) / speed + HOST_MARGIN_MS;
}

FrameResult takeFrame(CaptureRun &run, system_clock::time_point &exposureStart) {
    run.semaphore.drain();
    exposureStart = system_clock::now();
    const SteadyClock::time_point started = SteadyClock::now();
    run.api.ThreadedExposure(nullptr);

    const double budgetMs = frameBudgetMs(run.options.exposureMs, run.speed);
    while (true) {
        if (run.semaphore.tryTake()) break;
        // The driver releases the semaphore only for a frame that came, and
        // before it clears its busy flag: a clear flag without a release is a
        // frame it gave up on (or never began).
        if (run.api.isExposing() == 0) {
            if (run.semaphore.tryTake()) break;
            return FrameResult::Failed;
        }
        if (interrupted()) return FrameResult::Interrupted;
        const double elapsedMs = duration<double, std::milli>(SteadyClock::now() - started).count();
        if (elapsedMs > budgetMs) return FrameResult::TimedOut;
        run.progress.exposureLeft(run.options.exposureMs - elapsedMs * run.speed);
        if (run.semaphore.waitFor(WAIT_SLICE)) break;
    }
    // The worker's last act is to clear the flag; the next frame cannot start before.
    while (run.api.isExposing() != 0) {
        if (interrupted()) return FrameResult::Interrupted;
        std::this_thread::sleep_for(milliseconds(1));
    }
    return FrameResult::Arrived;
}

CapturedFrame collectFrame(const CaptureRun &run, unsigned frameNumber, system_clock::time_point exposureStart) {
    const CaptureOptions &o = run.options;
    const ImageSize size = rawImageSize(o.window, o.binning);
    CapturedFrame frame;
    frame.raw.width = size.width;
    frame.raw.height = size.height;
    frame.raw.channels = 1;
    const std::uint8_t *delivered = run.api.getbufptr();
    frame.raw.pixels.assign(delivered, delivered + static_cast<std::size_t>(size.width) * size.height);

    const bool colourWanted = o.colour && std::any_of(o.formats.begin(), o.formats.end(),
                                                      [](OutputFormat f) { return f != OutputFormat::Raw; });
    if (colourWanted) {
        const ImageSize colour = colourImageSize(size);
        std::vector<std::uint8_t> bgr(static_cast<std::size_t>(colour.width) * colour.height * 3);
        run.api.SETBUFFERMODE(4);
        run.api.GETBUFFER(bgr.data(), 0);
        frame.colour = rgbFromBgr(bgr.data(), colour.width, colour.height);
    }

    frame.info.exposureMs = o.exposureMs;
    frame.info.binning = o.binning;
    frame.info.gainPercent = o.gainPercent;
    frame.info.frameNumber = frameNumber;
    frame.info.exposureStart = exposureStart;
    frame.info.bayerPattern = bayerPattern(o.window, o.binning);
    return frame;
}

void programCamera(const KorveluxApi &api, const CaptureOptions &o) {
    api.SetFrame(o.window.x, o.window.y, o.window.width, o.window.height);
    api.SetBinning(o.binning);
    api.SetExpoTime(o.exposureMs);
    api.SetGainPCT(o.gainPercent[0], o.gainPercent[1], o.gainPercent[2]);
    if (o.vblank) api.SetVBLANK(*o.vblank);
    // Programming now keeps the settle time out of the first exposure, so the
    // time stamp taken when it starts is the start of the light.
    api.ProgramCamera(0);
}

ExitStatus abandonFrame(const KorveluxApi &api, CameraSession &session) {
    api.CancelExposure();
    session.close();
    return ExitStatus::Failure;
}

} // namespace

ExitStatus runCapture(const ToolOptions &options) {
    const CaptureOptions &o = options.capture;
    if (const auto problem = prepareOutputFolder(o.outputDir)) {
        std::cerr << "korvelux: --output: " << *problem << "\n";
        return ExitStatus::BadInput;
    }

    // Declared in this order so that the camera is closed (and the driver's
    // thread done with the semaphore) before the semaphore and the library go.
    KorveluxLibrary library;
    if (const auto status = loadDriver(options.simulation, library)) return *status;
    const KorveluxApi &api = library.api();
    FrameSemaphore semaphore;
    CameraSession session(api);
    if (interrupted()) return ExitStatus::Interrupted;
    if (!session.isOpen()) return ExitStatus::Failure;

    ProgressDisplay progress(stderr, isatty(STDERR_FILENO) == 1);
    CaptureRun run{api, o, options.simulation.simulate ? options.simulation.speed : 1.0, semaphore, progress};
    api.ExposureSemaphore(semaphore.get());
    programCamera(api, o);

    for (unsigned n = 1; n <= o.count; ++n) {
        if (interrupted()) break;
        progress.frameStarted(n, o.count);
        system_clock::time_point exposureStart;
        const FrameResult result = takeFrame(run, exposureStart);
        progress.clear();
        if (result == FrameResult::Interrupted) break;
        if (result == FrameResult::Failed) {
            std::cerr << "korvelux: frame " << n << " of " << o.count
                      << " did not arrive: the driver gave up on it (a damaged frame, or the camera left)\n";
            return abandonFrame(api, session);
        }
        if (result == FrameResult::TimedOut) {
            std::cerr << "korvelux: frame " << n << " of " << o.count << " did not arrive within "
                      << static_cast<long>(frameBudgetMs(o.exposureMs, run.speed) / 1000 + 0.5)
                      << " s; the camera stopped sending (check its cable and power)\n";
            return abandonFrame(api, session);
        }

        std::string error;
        const auto written = writeFrameFiles(collectFrame(run, n, exposureStart), o, error);
        if (!written) {
            std::cerr << "korvelux: " << error << "\n";
            return ExitStatus::Failure;
        }
        for (const std::string &path : *written)
            std::cout << path << "\n";
        std::cout.flush();
    }

    if (interrupted()) {
        progress.clear();
        std::cerr << "korvelux: interrupted; the frame in progress was abandoned\n";
        api.CancelExposure();
        session.close();
        return ExitStatus::Interrupted;
    }
    session.close();
    return ExitStatus::Success;
}

} // namespace korvelux::tool
