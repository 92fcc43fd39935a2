// thread_cpu_time.h: the CPU time of the calling thread, for the camera's own share of a process's work.
#pragma once

#include <cstdint>
#include <ctime>

namespace korvelux::sim {

// Nanoseconds of CPU the calling thread has used; 0 where the system keeps no CPU time per thread.
inline std::uint64_t threadCpuNs() {
#ifdef CLOCK_THREAD_CPUTIME_ID
    timespec t{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) == 0)
        return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
#endif
    return 0;
}

} // namespace korvelux::sim
