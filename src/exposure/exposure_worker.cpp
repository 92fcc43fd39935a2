// exposure_worker.cpp: one frame from programming to the semaphore.
#include "exposure/exposure_worker.h"

#include "camera/program_camera.h"
#include "camera/register_block.h"
#include "driver/driver_state.h"
#include "exposure/frame_reads.h"
#include "exposure/line_stripping.h"

#include <mutex>

namespace korvelux {

namespace {

bool prepareReadSlots() {
    DriverState &s = driverState();
    if (s.slotsReady) return true;
    if (!usbHost().createReadSlots(MAX_READ_SLOTS)) return false;
    s.slotsReady = true;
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
    DriverState &s = driverState();
    const std::lock_guard lock(s.settingsMutex);
    return {s.geometry, s.pipeTimeoutMs};
}

bool readAndStripFrame() {
    DriverState &s = driverState();
    if (!prepareReadSlots() || !deviceOpen()) return false;
    // The camera kept its old block: its stream would not have the shape the
    // new geometry reads.
    if (programCamera(0) == ProgramOutcome::Failed) return false;
    const FramePlan plan = framePlan();
    const FrameGeometry &g = plan.geometry;
    if (!readFrame(g.frameBytes, plan.pipeTimeoutMs)) return false;
    s.wideValid = false; // the 16-bit copy is of the previous frame
    std::uint8_t *destination = s.userDestination != nullptr ? s.userDestination : rawBuffer();
    stripLines(rawBuffer(), destination, g.imageHeight, g.imageWidth, g.lineLength);
    return true;
}

} // namespace

bool claimExposure(std::uint8_t *destination) {
    DriverState &s = driverState();
    bool idle = false;
    if (!s.exposing.compare_exchange_strong(idle, true)) return false;
    // A stop asked of an earlier exposure is not one of this.
    s.abortRequested = false;
    s.userDestination = destination;
    s.workerActive = true;
    return true;
}

void finishExposure() {
    DriverState &s = driverState();
    // workerActive falls before exposing, so that a new exposure, which can
    // only start once exposing is clear, never has its mark cleared by this one.
    s.workerActive = false;
    s.workerActive.notify_all();
    s.exposing = false;
}

void exposureWorker() {
    // Only a frame that came releases the semaphore: a waiting caller can thus
    // tell a frame from a failed exposure.
    if (readAndStripFrame()) usbHost().releaseSemaphore(driverState().frameSemaphore.load());
    finishExposure();
}

} // namespace korvelux
