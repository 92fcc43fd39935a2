// placeholder_output.cpp: placeholder until the output formats and colour routines land.
#include "driver/driver_state.h"
#include "korvelux/korvelux.h"

extern "C" {
// Exports the frame buffer entry points with C linkage. The two getters pass on the pointers that
// rawBuffer() and wideBuffer() return, and getbufptr16 itself calls no widening step such as
// convertTo16. The remaining functions have empty bodies, so a caller's destination keeps its
// contents.
KORVELUX_API unsigned char *KORVELUX_CALL getbufptr(void) { return korvelux::rawBuffer(); }
KORVELUX_API unsigned short *KORVELUX_CALL getbufptr16(void) { return korvelux::wideBuffer(); }
KORVELUX_API void KORVELUX_CALL SETBUFFERMODE(unsigned) {}
KORVELUX_API void KORVELUX_CALL GETBUFFER(void *, unsigned) {}
KORVELUX_API void KORVELUX_CALL bufferCopy(const void *, void *, unsigned) {}
KORVELUX_API void KORVELUX_CALL debayerImage(const unsigned char *, unsigned char *, unsigned, unsigned) {}
KORVELUX_API void KORVELUX_CALL debayerImageW(const unsigned short *, unsigned char *, unsigned, unsigned) {}
KORVELUX_API void KORVELUX_CALL debayerBuffer(unsigned char *, unsigned, unsigned) {}
KORVELUX_API void KORVELUX_CALL BinImage(unsigned char *, int, int) {}
}
