// ccd_streaming.cpp: video for focusing and framing: frames of the current window and binning, one after another,
// each started by the last one's end on the camera session's worker.
#include "korvelux_ccd.h"

#include <stream/streammanager.h>

namespace korvelux::indi {

void KorveluxCcd::describeStream() {
    const client::FrameGeometry geometry = client::geometryOf(request_.window, request_.binning);
    Streamer->setPixelFormat(pixelFormatOf(geometry.pattern), 8);
    Streamer->setSize(static_cast<uint16_t>(geometry.width), static_cast<uint16_t>(geometry.height));
}

bool KorveluxCcd::StartStreaming() {
    if (!camera_) return false;
    if (InExposure) {
        LOG_ERROR("Cannot stream while an exposure is under way.");
        return false;
    }
    const unsigned ms = exposureMsOf(Streamer->getTargetExposure());
    const client::Settings settings = settingsOf(request_, ms);
    if (const auto problem = client::problemWith(settings)) {
        LOGF_ERROR("Cannot stream: %s", problem->c_str());
        return false;
    }
    if (isSimulation()) applyTimeScale();
    describeStream();
    const unsigned stream = ++job_;
    stream_ = stream;
    try {
        streamNextFrame(stream, settings);
    } catch (const client::Error &e) {
        stream_ = 0;
        LOGF_ERROR("Cannot stream: %s", e.what());
        return false;
    }
    return true;
}

void KorveluxCcd::streamNextFrame(unsigned stream, client::Settings settings) {
    client::Camera *camera = activeCamera_.load();
    if (camera == nullptr) return;
    camera->startExposure(settings, [this, stream, settings](const client::ExposureEvent &event) {
        if (!event.status.finished() || stream_ != stream) return;
        if (event.frame) {
            {
                std::lock_guard lock(ccdBufferLock);
                Streamer->newFrame(event.frame->mosaic().data(), static_cast<uint32_t>(event.frame->mosaic().size()));
            }
            if (stream_ != stream) return;
            try {
                streamNextFrame(stream, settings);
            } catch (const client::Error &e) {
                queue_.post([this, stream, reason = std::string(e.what())] { failStream(stream, reason); });
            }
            return;
        }
        if (event.status.failure->kind() != client::ErrorKind::Cancelled)
            queue_.post(
                [this, stream, reason = std::string(event.status.failure->what())] { failStream(stream, reason); });
    });
}

bool KorveluxCcd::StopStreaming() {
    // The stream manager may call this from its own threads: only the flag and cancel(), which any thread may use.
    stream_ = 0;
    if (client::Camera *camera = activeCamera_.load()) camera->cancel();
    return true;
}

void KorveluxCcd::failStream(unsigned stream, const std::string &reason) {
    if (stream_ != stream) return;
    stream_ = 0;
    LOGF_ERROR("Video stream stopped: %s", reason.c_str());
    if (Streamer->isStreaming()) Streamer->setStream(false);
}

} // namespace korvelux::indi
