// sim_api.cpp: the inspection and fault-injection entry points of the simulated camera.
#include "korvelux/sim.h"

#include "sim/sim_camera.h"
#include "sim/sim_clock.h"
#include "sim/sim_usb_host.h"

#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

using namespace korvelux::sim;

extern "C" {

KORVELUX_API void KORVELUX_CALL ksim_reset(int firmwareRunning) {
    simCamera().reset(firmwareRunning != 0);
    // Handle numbering runs on after the table is cleared, so a handle kept from before the reset
    // is not mistaken for a new one.
    forgetHandles();
}

KORVELUX_API void KORVELUX_CALL ksim_set_time_scale(double factor) { simClock().setScale(factor); }

KORVELUX_API int KORVELUX_CALL ksim_last_block(unsigned char out[64]) {
    const auto block = camera().lastBlock();
    // With no block yet, out is left unwritten; only a result of 1 makes it readable.
    if (!block) return 0;
    std::memcpy(out, block->data(), block->size());
    return 1;
}

KORVELUX_API unsigned KORVELUX_CALL ksim_request_count(unsigned request) { return camera().requestCount(request); }

KORVELUX_API int KORVELUX_CALL ksim_set_fault(const char *name, long value) {
    if (name == nullptr) return -1;
    // Goes through simCamera() rather than camera(), because an unplug or replug must also end the
    // stream's pending reads.
    return simCamera().setFault(std::string_view(name), value) ? 0 : -1;
}

KORVELUX_API void KORVELUX_CALL ksim_set_defocus(double pixels) { camera().setDefocus(pixels); }

KORVELUX_API int KORVELUX_CALL ksim_set_rig(const char *name, double value) {
    // Unlike in ksim_set_fault, a null name is a valid request here.
    if (name == nullptr) {
        camera().resetRig();
        return 0;
    }
    return camera().setRig(std::string_view(name), value) ? 0 : -1;
}

KORVELUX_API int KORVELUX_CALL ksim_set_sky(const ksim_star *stars, unsigned count) {
    // Null with a count of 0 passes and sets an empty sky.
    if (stars == nullptr && count > 0) return -1;
    std::vector<SkyStar> sky;
    sky.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        const ksim_star &s = stars[i];
        // One NaN or infinity rejects the whole list, and the previous sky stays, since setSky
        // runs only after the loop.
        if (!std::isfinite(s.ra) || !std::isfinite(s.dec) || !std::isfinite(s.magnitude)) return -1;
        sky.push_back({s.ra, s.dec, s.magnitude});
    }
    camera().setSky(std::move(sky));
    return 0;
}

} // extern "C"
