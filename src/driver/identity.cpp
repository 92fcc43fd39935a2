// identity.cpp: the copyright notice and the identification word.
#include "driver/identity.h"

#include "driver/driver_state.h"

namespace korvelux {

namespace {
constexpr char NOTICE[] = "Copyright (C) 2012-2026 Korvelux Optics. All rights reserved.";
}

const char *copyrightNotice() { return NOTICE; }

std::uint32_t identificationWord() { return driverState().identificationWord.load(); }

} // namespace korvelux
