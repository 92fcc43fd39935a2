// wide_copy.cpp: lazy conversion of the 8-bit frame into the 16-bit buffer, and its portable kernel.
#include "image/wide_copy.h"

#include "driver/driver_state.h"
#include "image/block_loop.h"

namespace korvelux {

void scalar::widenSamples(const std::uint8_t *source, std::uint16_t *destination, std::size_t count) {
    transformSamples<32, 1, std::uint16_t>(source, destination, count, [](std::uint8_t v, std::uint16_t *out) {
        out[0] = static_cast<std::uint16_t>(v << 8);
    });
}

void convertTo16() {
    DriverState &s = driverState();
    if (s.wideValid.load()) return;
    const FrameGeometry g = frameGeometry();
    widenSamples(rawBuffer(), wideBuffer(), std::size_t{g.imageWidth} * g.imageHeight);
    s.wideValid.store(true);
}

} // namespace korvelux
