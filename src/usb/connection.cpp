// connection.cpp: placeholder until the connection life cycle lands.
#include "driver/driver_state.h"
#include "korvelux/korvelux.h"

extern "C" {
KORVELUX_API void KORVELUX_CALL OpenDevice(void) {}
KORVELUX_API int KORVELUX_CALL openUSB(int) { return 0; }
KORVELUX_API int KORVELUX_CALL checkdevice(int) { return 0; }
KORVELUX_API void KORVELUX_CALL closeUSB(void) {}
}
