// splitmix.h: the simulator's seeded random numbers: a splitmix64 sequence and uniform doubles from it, so a seed
// gives the same sky, mount and seeing on every platform.
#pragma once

#include <cstdint>

namespace korvelux::sim {

inline std::uint64_t splitmix(std::uint64_t &state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Uniform in [0, 1), from the top 53 bits.
inline double unit(std::uint64_t &state) { return static_cast<double>(splitmix(state) >> 11) * 0x1.0p-53; }

} // namespace korvelux::sim
