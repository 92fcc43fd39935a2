// wide_copy.cpp: lazy conversion of the 8-bit frame into the 16-bit buffer.
#include "image/wide_copy.h"

#include "driver/driver_state.h"
#include "image/block_loop.h"

namespace korvelux {

void widenSamples(const std::uint8_t *__restrict source, std::uint16_t *__restrict destination, std::size_t count) {
    forEachIndex<32>(count, [&](std::size_t i) { destination[i] = static_cast<std::uint16_t>(source[i] << 8); });
}

void convertTo16() {
    DriverState &s = driverState();
    if (s.wideValid.load()) return;
    widenSamples(rawBuffer(), wideBuffer(), std::size_t{s.imageWidth} * s.imageHeight);
    s.wideValid.store(true);
}

} // namespace korvelux
