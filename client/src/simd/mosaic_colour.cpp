// mosaic_colour.cpp: colour from the mosaic on every Highway target, dispatched at run time as the driver's image
// kernels are: one pass, each vector of pixels stored once in the layout asked for.
#include "mosaic_colour.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "simd/mosaic_colour.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace korvelux::client {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR

// Floor of the mean of two 8-bit vectors without widening: the rounded average less the bit it rounded up.
// Highway's AverageRound on SVE without SVE2 sums in the lane's own eight bits and loses the carry, so there the
// shared bits plus half the differing ones make the mean instead.
template <class V> HWY_INLINE V floorMean8(V x, V y) {
#if HWY_TARGET == HWY_SVE || HWY_TARGET == HWY_SVE_256
    return hn::Add(hn::And(x, y), hn::ShiftRight<1>(hn::Xor(x, y)));
#else
    return hn::Sub(hn::AverageRound(x, y), hn::And(hn::Xor(x, y), hn::Set(hn::DFromV<V>(), 1)));
#endif
}

// Where a vector of pixels starting at column c goes.
struct ToInterleaved {
    std::uint8_t *rgb;
    template <class D, class V> HWY_INLINE void store(D d, std::size_t c, V red, V green, V blue) const {
        hn::StoreInterleaved3(red, green, blue, d, rgb + 3 * c);
    }
    scalar::Interleaved pixels() const { return {rgb}; }
};
struct ToPlanes {
    std::uint8_t *red, *green, *blue;
    template <class D, class V> HWY_INLINE void store(D d, std::size_t c, V r, V g, V b) const {
        hn::StoreU(r, d, red + c);
        hn::StoreU(g, d, green + c);
        hn::StoreU(b, d, blue + c);
    }
    scalar::Planes pixels() const { return {red, green, blue}; }
};

// Lanes(d) pixels of rows a and b from column c, which has an odd number of pixels after it: an even lane is such a
// pixel, an odd lane one with an even number after it. With a0 = a[c + j], a1 = a[c + j + 1] and b0, b1 likewise:
//   even lane: blue b0, green (a0 + b1) / 2, red a1
//   odd lane:  blue b1, green (b0 + a1) / 2, red a0
// so each channel is an odd/even blend of two of the four loads. Reads a[c .. c + N] and b[c .. c + N].
template <class D, class Out>
HWY_INLINE void colourVector(D d, const std::uint8_t *HWY_RESTRICT a, const std::uint8_t *HWY_RESTRICT b, std::size_t c,
                             const Out &out) {
    const auto a0 = hn::LoadU(d, a + c), a1 = hn::LoadU(d, a + c + 1);
    const auto b0 = hn::LoadU(d, b + c), b1 = hn::LoadU(d, b + c + 1);
    const auto blue = hn::OddEven(b1, b0);
    const auto green = floorMean8(hn::OddEven(b0, a0), hn::OddEven(a1, b1));
    const auto red = hn::OddEven(a0, a1);
    // red + red / 8 saturated: of 8-bit samples only red can pass 255.
    out.store(d, c, hn::SaturatedAdd(red, hn::ShiftRight<3>(red)), green, blue);
}

// One output row. The pixels come in pairs (an odd number after it, then an even one) back from the last, so an odd
// width leaves column 0 alone. Vectors cover the pairs up to the last one, reading only inside the rows; the last
// pair, whose last pixel reads the samples after the rows, and column 0 of an odd width are done one by one.
template <class Out>
HWY_INLINE void colourRow(const std::uint8_t *a, const std::uint8_t *b, std::uint8_t aAfter, std::uint8_t bAfter,
                          std::size_t width, const Out &out) {
    const hn::ScalableTag<std::uint8_t> d;
    const std::size_t lanes = hn::Lanes(d);
    const std::size_t first = width % 2;
    if (width < first + lanes + 2) {
        scalar::colourRow(a, b, aAfter, bAfter, 0, width, out.pixels());
        return;
    }
    if (first == 1) scalar::colourRow(a, b, a[1], b[1], 0, 1, out.pixels());
    // The vectors end at the last pair: the one that would pass it starts earlier instead, overlapping the one
    // before with the same bytes. Every start keeps the parity of the first, as lanes is even.
    const std::size_t end = width - 2;
    for (std::size_t c = first;; c += lanes) {
        if (c + lanes > end) c = end - lanes;
        colourVector(d, a, b, c, out);
        if (c + lanes == end) break;
    }
    scalar::colourRow(a, b, aAfter, bAfter, end, width, out.pixels());
}

template <class RowOut> HWY_INLINE void colourFrame(const LinedMosaic &m, RowOut rowOut) {
    for (std::size_t i = 0; i < m.colourRows(); ++i) {
        const std::size_t ea = scalar::evenRowOf(i), ob = scalar::oddRowOf(i);
        colourRow(m.row(ea), m.row(ob), m.after(ea), m.after(ob), m.width, rowOut(i));
    }
}

#endif

void ColourInterleaved(const LinedMosaic &m, std::uint8_t *rgb) {
    const auto rowAt = [&](std::size_t i) { return rgb + 3 * m.width * i; };
#if HWY_TARGET == HWY_SCALAR
    // One-lane vectors cannot hold a pair: the portable rule is this target.
    scalar::colourFrame(m, [&](std::size_t i) { return scalar::Interleaved{rowAt(i)}; });
#else
    colourFrame(m, [&](std::size_t i) { return ToInterleaved{rowAt(i)}; });
#endif
}

void ColourPlanes(const LinedMosaic &m, std::uint8_t *red, std::uint8_t *green, std::uint8_t *blue) {
#if HWY_TARGET == HWY_SCALAR
    scalar::colourFrame(m, [&](std::size_t i) {
        return scalar::Planes{red + m.width * i, green + m.width * i, blue + m.width * i};
    });
#else
    colourFrame(m, [&](std::size_t i) { return ToPlanes{red + m.width * i, green + m.width * i, blue + m.width * i}; });
#endif
}

} // namespace HWY_NAMESPACE
} // namespace korvelux::client
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace korvelux::client {

HWY_EXPORT(ColourInterleaved);
HWY_EXPORT(ColourPlanes);

void colourInterleaved(const LinedMosaic &mosaic, std::uint8_t *rgb) {
    HWY_DYNAMIC_DISPATCH(ColourInterleaved)(mosaic, rgb);
}

void colourPlanes(const LinedMosaic &mosaic, std::uint8_t *red, std::uint8_t *green, std::uint8_t *blue) {
    HWY_DYNAMIC_DISPATCH(ColourPlanes)(mosaic, red, green, blue);
}

} // namespace korvelux::client
#endif
