// allocation_counter.h: how many C++ allocations the process has made, counted by a replaced operator new.
#pragma once

#include <cstdint>

namespace korvelux::bench {

// Allocations through operator new (every form) since the program started.
std::uint64_t allocationCount();

} // namespace korvelux::bench
