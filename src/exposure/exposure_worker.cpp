// exposure_worker.cpp: one frame from programming to the semaphore.
#include "exposure/exposure_worker.h"

#include "camera/camera_state.h"
#include "camera/program_camera.h"
#include "camera/register_block.h"
#include "exposure/exposure_state.h"
#include "exposure/frame_reads.h"
#include "exposure/line_stripping.h"
#include "image/frame_buffers.h"
#include "platform/platform.h"
#include "usb/device_handles.h"

#include <mutex>

namespace korvelux {

namespace {

bool prepareReadSlots() {
    ExposureState &exposure = exposureState();
    if (exposure.slotsReady) return true;
    if (usbHost().createReadSlots(MAX_READ_SLOTS) != UsbOutcome::Done) return false;
    exposure.slotsReady = true;
    return true;
}

// What a frame of the applied settings needs: its geometry and the time-out
// ProgramCamera gave the bulk pipe. Taken in one piece, as a caller's thread
// may program the camera at any time.
struct FramePlan {
    FrameGeometry geometry;
    std::uint32_t pipeTimeoutMs;
};

FramePlan framePlan() {
    CameraState &camera = cameraState();
    const std::lock_guard lock(camera.settingsMutex);
    return {camera.geometry, camera.pipeTimeoutMs};
}

bool readAndStripFrame() {
    ExposureState &exposure = exposureState();
    if (!prepareReadSlots() || !deviceOpen()) return false;
    // The camera kept its old block: its stream would not have the shape the
    // new geometry reads.
    if (programCamera(0) == ProgramOutcome::Failed) return false;
    const FramePlan plan = framePlan();
    const FrameGeometry &g = plan.geometry;
    if (!readFrame(g.frameBytes, plan.pipeTimeoutMs)) return false;
    frameBufferState().wideValid = false; // the 16-bit copy is of the previous frame
    std::uint8_t *destination = exposure.userDestination != nullptr ? exposure.userDestination : rawBuffer();
    stripLines(rawBuffer(), destination, g.imageHeight, g.imageWidth, g.lineLength);
    return true;
}

} // namespace

bool claimExposure(std::uint8_t *destination) {
    ExposureState &exposure = exposureState();
    bool idle = false;
    if (!exposure.exposing.compare_exchange_strong(idle, true)) return false;
    // A stop asked of an earlier exposure is not one of this.
    exposure.abortRequested = false;
    exposure.userDestination = destination;
    exposure.workerActive = true;
    return true;
}

void finishExposure() {
    ExposureState &exposure = exposureState();
    // workerActive falls before exposing, so that a new exposure, which can
    // only start once exposing is clear, never has its mark cleared by this one.
    exposure.workerActive = false;
    exposure.workerActive.notify_all();
    exposure.exposing = false;
}

void exposureWorker() {
    // Only a frame that came releases the semaphore: a waiting caller can thus
    // tell a frame from a failed exposure.
    if (readAndStripFrame()) platform().releaseSemaphore(exposureState().frameSemaphore.load());
    finishExposure();
}

} // namespace korvelux
