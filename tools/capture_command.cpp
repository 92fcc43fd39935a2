// capture_command.cpp: the capture loop: apply the settings, take each frame through the client layer, write the
// files.
#include "commands.h"

#include "driver_session.h"
#include "frame_files.h"
#include "frame_writer.h"
#include "interrupt.h"
#include "output_files.h"
#include "progress_display.h"

#include "korvelux/client/error.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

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

// --reconnect: after a lost frame the session closes the camera, waits for it to come back (as long as
// RECONNECT_WAIT_S) and opens it again with the same settings; the tool says each step and takes the frame again.
class ReconnectReport {
  public:
    explicit ReconnectReport(unsigned count) : count_(count) {}
    // Set before each capture; read by the session's worker while that capture waits.
    void frameStarted(unsigned n) { frame_ = n; }
    unsigned reconnects() const { return reconnects_; }

    client::ReconnectPolicy policy() {
        client::ReconnectPolicy p;
        p.enabled = true;
        p.wait = std::chrono::seconds(RECONNECT_WAIT_S);
        p.report = [this](const client::ReconnectEvent &e) { report(e); };
        return p;
    }

  private:
    void report(const client::ReconnectEvent &e) {
        switch (e.step) {
        case client::ReconnectStep::Started:
            ++reconnects_;
            std::cerr << "korvelux: frame " << frame_;
            if (count_ != 0) std::cerr << " of " << count_; // 0: a run for a time
            std::cerr << " failed (" << e.message << "); reconnecting (" << reconnects_ << " of " << MAX_RECONNECTS
                      << ")\n";
            lastError_.clear();
            break;
        case client::ReconnectStep::Waiting:
            if (e.message != lastError_) std::cerr << "korvelux: waiting for the camera: " << e.message << "\n";
            lastError_ = e.message;
            break;
        case client::ReconnectStep::Back:
            std::cerr << "korvelux: the camera is back; taking frame " << frame_ << " again\n";
            break;
        case client::ReconnectStep::GaveUp:
            std::cerr << "korvelux: " << e.message << "\n";
            break;
        case client::ReconnectStep::Stopped:
            break;
        }
    }

    const unsigned count_;
    std::atomic<unsigned> frame_{0};
    std::atomic<unsigned> reconnects_{0};
    std::string lastError_; // the worker's
};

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
    if (interrupted()) {
        std::cerr << "korvelux: interrupted before the first frame\n";
        return ExitStatus::Interrupted;
    }
    if (!camera) return ExitStatus::Failure;

    ProgressDisplay progress(stderr, isatty(STDERR_FILENO) == 1);
    camera->apply(settings);
    // Ctrl-C is noticed while a frame is awaited: the capture is cancelled from its own progress callback.
    const client::ProgressCallback onProgress = [&](const client::CaptureProgress &p) {
        if (interrupted()) camera->cancel();
        progress.exposureLeft(p.exposureLeftMs);
    };

    // Each frame is copied out and written on the writer's thread while the
    // next exposure runs; a failed write stops the capture at the next frame.
    FrameWriter writer(o, std::cout);
    const auto writeFailed = [](const std::string &error) {
        std::cerr << "korvelux: " << error << "\n";
        return ExitStatus::Failure;
    };
    // A run for a time ends with the first frame that would start after it.
    const auto runStart = std::chrono::steady_clock::now();
    const auto moreFrames = [&](unsigned n) {
        if (o.durationS) return std::chrono::steady_clock::now() - runStart < std::chrono::seconds(*o.durationS);
        return n <= o.count;
    };
    const unsigned shownCount = o.durationS ? 0 : o.count;
    const auto frameOf = [&](unsigned n) {
        return "frame " + std::to_string(n) + (o.durationS ? "" : " of " + std::to_string(o.count));
    };
    ReconnectReport reconnects(shownCount);
    if (o.reconnect) camera->setReconnectPolicy(reconnects.policy());
    for (unsigned n = 1; moreFrames(n); ++n) {
        if (interrupted()) break;
        progress.frameStarted(n, shownCount);
        reconnects.frameStarted(n);
        // The last reconnect allowed has been made: a frame lost now ends the run.
        if (o.reconnect && reconnects.reconnects() >= MAX_RECONNECTS) camera->setReconnectPolicy({});
        std::optional<client::Frame> frame;
        try {
            frame = camera->capture(onProgress);
        } catch (const client::Error &e) {
            progress.clear();
            if (e.kind() == client::ErrorKind::Cancelled || interrupted()) {
                // The frames already taken are written (and a SER file completed) before the tool ends.
                if (const auto writeFailure = writer.finish()) writeFailed(*writeFailure);
                return interruptedRun(progress, *camera);
            }
            if (camera->status().reconnected) {
                // Files already written stay as they are; only this frame is taken again.
                --n;
                continue;
            }
            switch (e.kind()) {
            case client::ErrorKind::FrameTimedOut:
                std::cerr << "korvelux: " << frameOf(n) << " did not arrive within "
                          << (camera->frameTimeBudget().count() + 500) / 1000
                          << " s; the camera stopped sending (check its cable and power)\n";
                break;
            case client::ErrorKind::FrameFailed:
                std::cerr << "korvelux: " << frameOf(n)
                          << " did not arrive: the driver gave up on it (a damaged frame, or the camera left)\n";
                break;
            default:
                std::cerr << "korvelux: " << frameOf(n) << ": " << e.what() << "\n";
                break;
            }
            camera->close();
            if (const auto writeFailure = writer.finish()) writeFailed(*writeFailure);
            return ExitStatus::Failure;
        }
        progress.clear();

        if (!writer.submit(collectFrame(std::move(*frame), o, n))) break;
    }

    const std::optional<std::string> writeFailure = writer.finish();
    if (interrupted()) return interruptedRun(progress, *camera);
    camera->close();
    if (writeFailure) return writeFailed(*writeFailure);
    return ExitStatus::Success;
}

} // namespace korvelux::tool
