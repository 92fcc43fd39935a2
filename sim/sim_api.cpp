// sim_api.cpp: the inspection and fault-injection entry points of the simulated camera.
#include "korvelux/sim.h"

#include "sim/sim_camera.h"
#include "sim/sim_clock.h"
#include "sim/sim_usb_host.h"

#include <cstring>
#include <string_view>

using namespace korvelux::sim;

extern "C" {

KORVELUX_API void KORVELUX_CALL ksim_reset(int firmwareRunning) {
    simCamera().reset(firmwareRunning != 0);
    forgetHandles();
}

KORVELUX_API void KORVELUX_CALL ksim_set_time_scale(double factor) { simClock().setScale(factor); }

KORVELUX_API int KORVELUX_CALL ksim_last_block(unsigned char out[64]) {
    const auto block = camera().lastBlock();
    if (!block) return 0;
    std::memcpy(out, block->data(), block->size());
    return 1;
}

KORVELUX_API unsigned KORVELUX_CALL ksim_request_count(unsigned request) { return camera().requestCount(request); }

KORVELUX_API int KORVELUX_CALL ksim_set_fault(const char *name, long value) {
    if (name == nullptr) return -1;
    return simCamera().setFault(std::string_view(name), value) ? 0 : -1;
}

KORVELUX_API void KORVELUX_CALL ksim_set_defocus(double pixels) { camera().setDefocus(pixels); }

} // extern "C"
