// identity.h: what the library says about itself and the camera it found.
#pragma once

#include <cstdint>

namespace korvelux {

// The copyright notice, a string that lives as long as the library.
const char *copyrightNotice();

// The identification word; nothing in the driver fills it, and closing sets it to 0 again.
std::uint32_t identificationWord();
void setIdentificationWord(std::uint32_t word);

} // namespace korvelux
