// block_loop.h: a per-sample transform run in fixed-size blocks, so the compiler vectorises it.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>

namespace korvelux {

// Writes OutPerSample values of type Out for each of count source samples, in
// native order to destination (any alignment): write(sample, out) fills
// out[0 .. OutPerSample - 1]. A block of samples is read into
// registers, transformed, and stored in one piece; the inner loop has a
// constant trip count and no possible overlap between what it reads and what
// it writes, so even the cheapest cost model vectorises it, wherever the
// routine is inlined. The remainder runs one sample at a time.
template <std::size_t Block, std::size_t OutPerSample, typename Out, typename In, typename Write>
inline void transformSamples(const In *source, void *destination, std::size_t count, Write write) {
    auto *bytes = static_cast<unsigned char *>(destination);
    constexpr std::size_t bytesPerSample = OutPerSample * sizeof(Out);
    std::size_t i = 0;
    for (; i + Block <= count; i += Block) {
        std::array<In, Block> in;
        std::array<Out, Block * OutPerSample> out;
        std::memcpy(in.data(), source + i, sizeof in);
        for (std::size_t q = 0; q < Block; ++q)
            write(in[q], out.data() + q * OutPerSample);
        std::memcpy(bytes + i * bytesPerSample, out.data(), sizeof out);
    }
    for (; i < count; ++i) {
        std::array<Out, OutPerSample> out;
        write(source[i], out.data());
        std::memcpy(bytes + i * bytesPerSample, out.data(), sizeof out);
    }
}

} // namespace korvelux
