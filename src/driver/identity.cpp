// identity.cpp: the entry points with no subsystem of their own.
#include "driver/driver_state.h"
#include "korvelux/korvelux.h"

namespace {
constexpr char NOTICE[] = "Copyright (C) 2012-2026 Korvelux Optics. All rights reserved.";
}

extern "C" {

KORVELUX_API const char *KORVELUX_CALL CopyRight(void) { return NOTICE; }

// Nothing fills the identification word; closing sets it to 0 again.
KORVELUX_API unsigned KORVELUX_CALL getVIDPID(void) { return korvelux::driverState().identificationWord.load(); }

KORVELUX_API void KORVELUX_CALL _staticCall(void) {}

KORVELUX_API void KORVELUX_CALL SetNoiseReduction(int) {}

} // extern "C"
