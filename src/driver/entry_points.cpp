// entry_points.cpp: the exported C entry points, each a thin call into the subsystem that does the work.
#include "driver/driver_state.h"
#include "image/binning.h"
#include "image/colour_reconstruction.h"
#include "image/frame_output.h"
#include "korvelux/korvelux.h"

using namespace korvelux;

extern "C" {

// Frame output.

KORVELUX_API unsigned char *KORVELUX_CALL getbufptr(void) { return rawBuffer(); }

KORVELUX_API unsigned short *KORVELUX_CALL getbufptr16(void) { return wideFrame(); }

KORVELUX_API void KORVELUX_CALL SETBUFFERMODE(unsigned mode) { setBufferMode(mode); }

KORVELUX_API void KORVELUX_CALL GETBUFFER(void *destination, unsigned count) { copyFrameOut(destination, count); }

KORVELUX_API void KORVELUX_CALL bufferCopy(const void *source, void *destination, unsigned count) {
    copyBytes(destination, source, count);
}

// Image routines on the caller's buffers.

KORVELUX_API void KORVELUX_CALL BinImage(unsigned char *buffer, int width, int height) {
    binHalf(buffer, width, height);
}

KORVELUX_API void KORVELUX_CALL debayerImage(const unsigned char *source, unsigned char *destination, unsigned width,
                                             unsigned height) {
    reconstructColour(source, destination, width, height);
}

// Exported under the decorated name of its C++ declaration; the export list maps it.
KORVELUX_API void KORVELUX_CALL debayerImageW(const unsigned short *source, unsigned char *destination, unsigned width,
                                              unsigned height) {
    reconstructColour(source, destination, width, height);
}

KORVELUX_API void KORVELUX_CALL debayerBuffer(unsigned char *destination, unsigned width, unsigned height) {
    colourFromFrame(destination, width, height);
}

} // extern "C"
