// main.cpp: the driver's one device; libindidriver supplies main() and routes every INDI request to it.
#include "korvelux_ccd.h"

#include <memory>

namespace {

// Built before main() so libindidriver finds the device when it starts its event loop.
const std::unique_ptr<korvelux::indi::KorveluxCcd> device = std::make_unique<korvelux::indi::KorveluxCcd>();

} // namespace
