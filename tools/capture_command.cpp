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
#include "korvelux/client/frame_stream.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>

namespace korvelux::tool {

namespace {

// Copies the options into client settings field by field and checks nothing; runCapture passes the
// result to client::problemWith before the driver is loaded.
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
// RECONNECT_WAIT_S) and opens it again with the same settings, and the stream takes the frame again; the tool says
// each step. After MAX_RECONNECTS the policy is dropped, so the next lost frame ends the run.
class ReconnectReport {
  public:
    ReconnectReport(client::Camera &camera, unsigned count) : camera_(camera), count_(count) {}
    // The stream whose frames are counted; set before the session can report a step.
    void watch(const client::FrameStream *stream) { stream_ = stream; }
    unsigned reconnects() const { return reconnects_; }

    client::ReconnectPolicy policy() {
        client::ReconnectPolicy p;
        p.enabled = true;
        p.wait = std::chrono::seconds(RECONNECT_WAIT_S);
        p.report = [this](const client::ReconnectEvent &e) { report(e); };
        return p;
    }

  private:
    // The frame the stream was taking: the one after every frame that came.
    std::uint64_t frame() const {
        const client::FrameStream *stream = stream_.load();
        return stream != nullptr ? stream->health().framesTaken + 1 : 1;
    }
    void report(const client::ReconnectEvent &e) {
        switch (e.step) {
        case client::ReconnectStep::Started:
            ++reconnects_;
            std::cerr << "korvelux: frame " << frame();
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
            std::cerr << "korvelux: the camera is back; taking frame " << frame() << " again\n";
            if (reconnects_ >= MAX_RECONNECTS) camera_.setReconnectPolicy({});
            break;
        case client::ReconnectStep::GaveUp:
            std::cerr << "korvelux: " << e.message << "\n";
            break;
        case client::ReconnectStep::Stopped:
            break;
        }
    }

    client::Camera &camera_;
    const unsigned count_;
    std::atomic<const client::FrameStream *> stream_{nullptr};
    std::atomic<unsigned> reconnects_{0};
    std::string lastError_; // the worker's
};

ExitStatus interruptedRun(ProgressDisplay &progress, client::Camera &camera) {
    progress.clear();
    std::cerr << "korvelux: interrupted; the frame in progress was abandoned\n";
    camera.close();
    return ExitStatus::Interrupted;
}

// How long the run waits for a frame before it looks at Ctrl-C and the progress again.
constexpr std::chrono::milliseconds FRAME_WAIT_SLICE{100};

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

    // Each frame is written on the writer's thread while the next exposure runs; a failed write stops the
    // capture at the next frame.
    FrameWriter writer(o, std::cout);
    const auto writeFailed = [](const std::string &error) {
        std::cerr << "korvelux: " << error << "\n";
        return ExitStatus::Failure;
    };
    const unsigned shownCount = o.durationS ? 0 : o.count;
    const auto frameOf = [&](std::uint64_t n) {
        return "frame " + std::to_string(n) + (o.durationS ? "" : " of " + std::to_string(o.count));
    };
    ReconnectReport reconnects(*camera, shownCount);
    if (o.reconnect) camera->setReconnectPolicy(reconnects.policy());
    // The frames come from the session's stream: the next exposure runs while the last frame is written, and a
    // writer that falls behind holds the camera rather than losing frames. A run for a time ends with the first
    // frame that would start after it.
    client::StreamOptions stream;
    if (o.durationS)
        stream.duration = std::chrono::seconds(*o.durationS);
    else
        stream.count = o.count;
    stream.overflow = client::StreamOverflow::BlockProducer;
    const std::unique_ptr<client::FrameStream> frames = camera->stream(settings, stream);
    reconnects.watch(frames.get());

    std::uint64_t n = 1; // the frame awaited
    bool stopped = false;
    for (;;) {
        if (interrupted() && !stopped) {
            frames->cancel();
            stopped = true;
        }
        progress.frameStarted(static_cast<unsigned>(n), shownCount);
        std::shared_ptr<client::Frame> frame;
        const client::FrameStream::Next next = frames->next(FRAME_WAIT_SLICE, frame);
        if (next == client::FrameStream::Next::End) break;
        if (next == client::FrameStream::Next::Pending) {
            const client::StreamHealth health = frames->health();
            progress.exposureLeft(health.phase == client::StreamPhase::Exposing ? health.exposureLeftMs : 0);
            continue;
        }
        progress.clear();
        // Frames taken before Ctrl-C are written too (and a SER file completed) before the tool ends.
        if (!writer.submit(collectFrame(std::move(*frame), o, static_cast<unsigned>(n)))) {
            frames->cancel();
            break;
        }
        ++n;
    }
    progress.clear();
    frames->stop();
    const std::optional<client::ExposureFailure> lost = frames->health().error;
    if (interrupted() || (lost && lost->kind() == client::ErrorKind::Cancelled)) {
        if (const auto writeFailure = writer.finish()) writeFailed(*writeFailure);
        return interruptedRun(progress, *camera);
    }
    if (lost) {
        switch (lost->kind()) {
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
            std::cerr << "korvelux: " << frameOf(n) << ": " << lost->what() << "\n";
            break;
        }
        camera->close();
        if (const auto writeFailure = writer.finish()) writeFailed(*writeFailure);
        return ExitStatus::Failure;
    }

    const std::optional<std::string> writeFailure = writer.finish();
    if (interrupted()) return interruptedRun(progress, *camera);
    camera->close();
    if (writeFailure) return writeFailed(*writeFailure);
    return ExitStatus::Success;
}

} // namespace korvelux::tool
