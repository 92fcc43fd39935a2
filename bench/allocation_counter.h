// allocation_counter.h: how many C++ allocations the process has made, counted by a replaced operator new.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvelux::bench {

// Allocations through operator new (every form) since the program started.
std::uint64_t allocationCount();

// From now on, allocations of at least bytes are also counted apart, with their sizes: a frame-sized buffer is one
// a frame's bytes are copied or made into, so their count per frame is the frame's copies.
void countLargeAllocationsFrom(std::size_t bytes);
std::uint64_t largeAllocationCount();
std::uint64_t largeAllocationBytes();

} // namespace korvelux::bench
