// driver_fuzz.cpp: the driver against a hostile simulated camera: fuzz bytes become entry-point calls and faults.
#include "fixtures/driver_script.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    korvelux::fuzz::runDriverScript({data, size});
    return 0;
}
