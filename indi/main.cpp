// main.cpp: the driver's one device; libindidriver supplies main() and routes every INDI request to it.
#include "korvelux/client/frame_memory.h"
#include "korvelux_ccd.h"

namespace {

korvelux::indi::KorveluxCcd *startDriver() {
    // The driver is a process of its own that takes frame after frame.
    korvelux::client::keepFrameMemoryResident();
    return new korvelux::indi::KorveluxCcd();
}

// Built before main() so libindidriver finds the device when it starts its event loop. Never destroyed: the driver
// libraries it loads are unloaded at exit before a static device would be, so the device closes its camera in an
// exit handler of its own instead (see KorveluxCcd::Connect).
korvelux::indi::KorveluxCcd *const device = startDriver();

} // namespace
