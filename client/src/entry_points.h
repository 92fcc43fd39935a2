// entry_points.h: the driver library's entry points and the simulated camera's controls, bound by name.
#pragma once

#include "korvelux/korvelux.h"
#include "korvelux/sim.h"

#include <entry_point_list.h>

namespace korvelux::client {

// The simulated camera's controls; bound only from libkorvelux-sim. The types come from the public header, so a
// changed signature breaks this build.
struct SimFunctions {
    decltype(&::ksim_reset) reset = nullptr;
    decltype(&::ksim_set_time_scale) setTimeScale = nullptr;
    decltype(&::ksim_last_block) lastBlock = nullptr;
    decltype(&::ksim_request_count) requestCount = nullptr;
    decltype(&::ksim_set_fault) setFault = nullptr;
    decltype(&::ksim_set_defocus) setDefocus = nullptr;
    decltype(&::ksim_set_rig) setRig = nullptr;
    decltype(&::ksim_set_sky) setSky = nullptr;
};

// The 34 entry points, one pointer per row of the entry-point table (which also makes the libraries' export
// lists), bound by name as any host binds them; typed from the public header.
#define KORVELUX_CLIENT_POINTER(ordinal, name, exported, returns, parameters) decltype(&::name) name = nullptr;
#define KORVELUX_CLIENT_SKIP(ordinal, name, exported, returns, parameters)
struct EntryPoints {
    KORVELUX_ENTRY_POINT_LIST(KORVELUX_CLIENT_POINTER, KORVELUX_CLIENT_SKIP)

    SimFunctions sim; // all null for the real library
};

} // namespace korvelux::client

#undef KORVELUX_CLIENT_POINTER
