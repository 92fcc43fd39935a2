// driver_fuzz.cpp: the driver against a hostile simulated camera: fuzz bytes become entry-point calls and faults.
#include "fixtures/driver_script.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string failure = korvelux::fuzz::runDriverScript({data, size});
    // A check that did not hold is a finding like a crash: abort, so that
    // libFuzzer saves the input and the run fails.
    if (!failure.empty()) {
        std::fprintf(stderr, "driver script failed: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
