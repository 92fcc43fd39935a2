// frame_memory.cpp: the C library's allocator told to keep frame-sized buffers in the process.
#include "korvelux/client/frame_memory.h"

#include <cstdlib> // defines __GLIBC__ on the GNU C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace korvelux::client {

namespace {
// Above a colour full frame (9 MiB) with room to spare; glibc's largest.
constexpr int LARGEST_HEAP_BUFFER = 32 * 1024 * 1024;
// Freed memory at the top of the heap is given back only beyond this much.
constexpr int KEPT_FREE_MEMORY = 256 * 1024 * 1024;
} // namespace

void keepFrameMemoryResident() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, LARGEST_HEAP_BUFFER);
    mallopt(M_TRIM_THRESHOLD, KEPT_FREE_MEMORY);
#endif
}

} // namespace korvelux::client
