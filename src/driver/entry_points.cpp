// entry_points.cpp: the 34 exported C entry points, each a thin call into the subsystem that does the work.
// Nothing inside the library calls these names: internal code calls the routines behind them.
#include "camera/capture_settings.h"
#include "camera/program_camera.h"
#include "driver/camera_connection.h"
#include "driver/identity.h"
#include "exposure/exposure_control.h"
#include "guide/guide_commands.h"
#include "image/binning.h"
#include "image/colour_reconstruction.h"
#include "image/frame_buffers.h"
#include "image/frame_output.h"
#include "korvelux/korvelux.h"
#include "usb/control_protocol.h"

using namespace korvelux;

extern "C" {

// Connection.

KORVELUX_API int KORVELUX_CALL openUSB(int) { return openConnection() ? 1 : 0; }

// Exported under the decorated name of its C++ declaration; the export list maps it.
KORVELUX_API void KORVELUX_CALL OpenDevice(void) { openWithoutChecks(); }

// The int argument is unnamed and has no effect on the answer.
KORVELUX_API int KORVELUX_CALL checkdevice(int) { return cameraPresent() ? 1 : 0; }

KORVELUX_API void KORVELUX_CALL closeUSB(void) { closeConnection(); }

KORVELUX_API int KORVELUX_CALL DEBUG(int query) { return queryDevice(query); }

// Identity, and the calls that do nothing.

KORVELUX_API const char *KORVELUX_CALL CopyRight(void) { return copyrightNotice(); }

KORVELUX_API unsigned KORVELUX_CALL getVIDPID(void) { return identificationWord(); }

KORVELUX_API void KORVELUX_CALL _staticCall(void) {}

// The argument is dropped and no setting changes, so this call never causes ProgramCamera to send
// a block.
KORVELUX_API void KORVELUX_CALL SetNoiseReduction(int) {}

// Settings; ProgramCamera sends them.

KORVELUX_API void KORVELUX_CALL SetExpoTime(unsigned milliseconds) { setExposureTime(milliseconds); }

// Gives no sign of a refused value: after SetBinning(3) the previous binning stays in force, while
// 0 is recorded as 1.
KORVELUX_API void KORVELUX_CALL SetBinning(unsigned binning) { setBinning(binning); }

KORVELUX_API void KORVELUX_CALL SetFrame(unsigned x, unsigned y, unsigned width, unsigned height) {
    // A window that reaches past the sensor is ignored without a report, so the next frame keeps
    // the earlier window and size.
    setFrame(x, y, width, height);
}

// SetVBLANK(7) records 6 lines on top of the default blanking, not 7 lines in total.
KORVELUX_API void KORVELUX_CALL SetVBLANK(unsigned lines) { setVBlank(lines); }

// Only recorded here; ProgramCamera sends it in a control request of its own, just before the
// register block.
KORVELUX_API void KORVELUX_CALL HighVolumeUSB(unsigned value) { setHighVolume(value); }

// The fourth argument is ignored. The three codes are cut to 16 bits but not checked against the
// ranges that gainPercentToCode() produces.
KORVELUX_API void KORVELUX_CALL SetGain(unsigned gain1, unsigned gain2, unsigned gain3, unsigned) {
    setGainCodes(gain1, gain2, gain3);
}

// Overwrites the same three codes as SetGain, so whichever was called last before ProgramCamera
// counts.
KORVELUX_API void KORVELUX_CALL SetGainPCT(unsigned percent1, unsigned percent2, unsigned percent3) {
    setGainPercent(percent1, percent2, percent3);
}

KORVELUX_API int KORVELUX_CALL ProgramCamera(int settle) {
    // Only Unchanged gives 0. NoDevice and Failed give 1 just as Sent does, so a caller cannot
    // read 1 as proof that the camera took the block. A call that sends also blocks: 200 ms of
    // settling, or 1200 ms with a non-zero settle or a new binning mode.
    return programCamera(settle) == ProgramOutcome::Unchanged ? 0 : 1;
}

// Exposure.

KORVELUX_API void KORVELUX_CALL Exposure(unsigned char *destination) { exposeOnThisThread(destination); }

KORVELUX_API void KORVELUX_CALL ThreadedExposure(unsigned char *destination) { exposeOnOwnThread(destination); }

// A snapshot: an exposure on another thread may start or end right after the answer is given.
KORVELUX_API int KORVELUX_CALL isExposing(void) { return exposureRunning() ? 1 : 0; }

KORVELUX_API korvelux_semaphore KORVELUX_CALL ExposureSemaphore(korvelux_semaphore semaphore) {
    setFrameSemaphore(semaphore);
    // Returns the semaphore just passed in, not the one set before, so a caller that wants to
    // restore the old one must keep it.
    return semaphore;
}

KORVELUX_API void KORVELUX_CALL CancelExposure(void) { cancelExposure(); }

// Frame output.

KORVELUX_API unsigned char *KORVELUX_CALL getbufptr(void) { return rawBuffer(); }

// Goes through wideFrame() and not straight to wideBuffer(), whereas getbufptr hands out the fixed
// raw buffer directly.
KORVELUX_API unsigned short *KORVELUX_CALL getbufptr16(void) { return wideFrame(); }

KORVELUX_API void KORVELUX_CALL SETBUFFERMODE(unsigned mode) { setBufferMode(mode); }

KORVELUX_API void KORVELUX_CALL GETBUFFER(void *destination, unsigned count) { copyFrameOut(destination, count); }

KORVELUX_API void KORVELUX_CALL bufferCopy(const void *source, void *destination, unsigned count) {
    // The exported call takes the source first, copyBytes() the destination first, so the
    // arguments are swapped here.
    copyBytes(destination, source, count);
}

// Image routines on the caller's buffers.

KORVELUX_API void KORVELUX_CALL BinImage(unsigned char *buffer, int width, int height) {
    binHalf(buffer, width, height);
}

KORVELUX_API void KORVELUX_CALL debayerImage(const unsigned char *source, unsigned char *destination, unsigned width,
                                             unsigned height) {
    // The type of source selects the overload: 8-bit samples here, 16-bit samples in
    // debayerImageW. Changing the pointer type would silently pick the other routine.
    reconstructColour(source, destination, width, height);
}

// Exported under the decorated name of its C++ declaration; the export list maps it.
KORVELUX_API void KORVELUX_CALL debayerImageW(const unsigned short *source, unsigned char *destination, unsigned width,
                                              unsigned height) {
    reconstructColour(source, destination, width, height);
}

// Takes no source, because the samples come from the library's own frame and not from a caller's
// buffer.
KORVELUX_API void KORVELUX_CALL debayerBuffer(unsigned char *destination, unsigned width, unsigned height) {
    colourFromFrame(destination, width, height);
}

// Guide port.

KORVELUX_API int KORVELUX_CALL GuideCommandXY(unsigned direction, int xDuration, int yDuration) {
    return guidePulse(direction, xDuration, yDuration);
}

KORVELUX_API int KORVELUX_CALL GuideCommand(unsigned direction, int duration) {
    // One duration serves both axes, and the direction bits decide which of them move: direction 1
    // with 500 passes 500 for Y too, but only the +X bit is set. Bits for both axes give a
    // diagonal move with equal times.
    return guidePulse(direction, duration, duration);
}

KORVELUX_API int KORVELUX_CALL CancelGuide(int stopX, int stopY) { return cancelGuide(stopX, stopY); }

} // extern "C"
