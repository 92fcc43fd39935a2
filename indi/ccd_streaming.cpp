// ccd_streaming.cpp: video for focusing and framing: frames of the current window and binning, one after another.
#include "korvelux_ccd.h"

#include <stream/streammanager.h>

namespace korvelux::indi {

// Streams video by letting one worker take frame after frame and pass each to libindi's stream
// manager under ccdBufferLock. StartStreaming checks the request and starts the worker with a
// fixed copy of the settings. StopStreaming only raises a flag and cancels the capture, and
// runStream then posts its end to the event loop, where the job number sorts out stale results.
void KorveluxCcd::describeStream() {
    const client::FrameGeometry geometry = client::geometryOf(request_.window, request_.binning);
    Streamer->setPixelFormat(pixelFormatOf(geometry.pattern), 8);
    Streamer->setSize(static_cast<uint16_t>(geometry.width), static_cast<uint16_t>(geometry.height));
}

bool KorveluxCcd::StartStreaming() {
    if (!camera_) return false;
    if (workerBusy()) {
        if (InExposure) {
            LOG_ERROR("Cannot stream while an exposure is under way.");
            return false;
        }
        // The end that worker posted may still be queued; startWorker raises job_, so it is
        // dropped when it runs.
        stopWorker(); // a stream that is still winding down
    }
    const unsigned ms = exposureMsOf(Streamer->getTargetExposure());
    const client::Settings settings = settingsOf(request_, ms);
    if (const auto problem = client::problemWith(settings)) {
        LOGF_ERROR("Cannot stream: %s", problem->c_str());
        return false;
    }
    if (isSimulation()) applyTimeScale();
    // Format and size must be set before the worker can deliver its first frame.
    describeStream();
    client::Camera &camera = *camera_;
    startWorker([this, &camera, settings](unsigned job) { runStream(job, camera, settings); });
    return true;
}

bool KorveluxCcd::StopStreaming() {
    // The stream manager may call this from its own threads: only flags and cancel(), which any thread may use.
    stopRequested_ = true;
    if (client::Camera *camera = activeCamera_.load()) camera->cancel();
    return true;
}

void KorveluxCcd::runStream(unsigned job, client::Camera &camera, client::Settings settings) {
    std::string failure;
    try {
        camera.apply(settings);
        while (!stopRequested_) {
            const client::Frame frame = camera.capture();
            // A stop may arrive just as capture() returns; that frame is dropped.
            if (stopRequested_) break;
            std::lock_guard lock(ccdBufferLock);
            Streamer->newFrame(frame.mosaic().data(), static_cast<uint32_t>(frame.mosaic().size()));
        }
    } catch (const client::Error &e) {
        // A cancelled capture, or an error after a stop request, is a normal end: failure stays
        // empty and nothing is logged.
        if (e.kind() != client::ErrorKind::Cancelled && !stopRequested_) {
            failure = e.what();
            if (cameraLeftTheBus(e)) failure += "; " + reconnect(camera);
        }
    }
    queue_.post([this, job, failure] {
        if (job != job_) return;
        endJob();
        if (!failure.empty()) failStream(job, failure);
    });
}

void KorveluxCcd::failStream(unsigned, const std::string &reason) {
    LOGF_ERROR("Video stream stopped: %s", reason.c_str());
    if (Streamer->isStreaming()) Streamer->setStream(false);
}

} // namespace korvelux::indi
