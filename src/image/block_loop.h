// block_loop.h: a loop over sample indices in fixed-size blocks, so the compiler vectorises the body.
#pragma once

#include <cstddef>

namespace korvelux {

// Calls body(i) for i = 0 .. count - 1 in increasing order. Full blocks run
// an inner loop of a constant trip count, which compilers vectorise even with
// their cheapest cost model; the remainder runs one index at a time.
template <std::size_t Block, typename Body> inline void forEachIndex(std::size_t count, Body body) {
    std::size_t i = 0;
    for (; i + Block <= count; i += Block)
        for (std::size_t q = 0; q < Block; ++q)
            body(i + q);
    for (; i < count; ++i)
        body(i);
}

} // namespace korvelux
