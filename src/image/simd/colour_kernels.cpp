// colour_kernels.cpp: colour from 8- and 16-bit mosaics on every Highway target, dispatched at run time.
#include "image/colour_reconstruction.h"
#include "image/colour_rule.h"

#include <cstddef>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "image/simd/colour_kernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace korvelux {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The rule of a row, one vector of columns at a time. Columns are counted
// from the first pair (an odd width's column 0 is done alone), so lane j of
// a vector starting at an even column c is pixel c + j: an even lane is the
// first of a pair, an odd lane the second. With a0 = a[c + j], a1 = a[c + j + 1]
// and b0, b1 likewise:
//   even lane: blue b0, green (a0 + b1) / 2, red a1
//   odd lane:  blue b1, green (b0 + a1) / 2, red a0
// so each channel is an odd/even blend of two of the four loads.

#if HWY_TARGET != HWY_SCALAR

// Floor of the mean of two 8-bit vectors without widening: the rounded
// average less the bit it rounded up. Highway's AverageRound on SVE without
// SVE2 sums in the lane's own eight bits and loses the carry, so there the
// shared bits plus half the differing ones make the mean instead.
template <class V> HWY_INLINE V floorMean8(V x, V y) {
#if HWY_TARGET == HWY_SVE || HWY_TARGET == HWY_SVE_256
    return hn::Add(hn::And(x, y), hn::ShiftRight<1>(hn::Xor(x, y)));
#else
    return hn::Sub(hn::AverageRound(x, y), hn::And(hn::Xor(x, y), hn::Set(hn::DFromV<V>(), 1)));
#endif
}

// Lanes(d) pixels from 8-bit rows a and b at column c; reads a[c .. c + N]
// and b[c .. c + N].
template <class D>
HWY_INLINE void colourVector(D d, const std::uint8_t *HWY_RESTRICT a, const std::uint8_t *HWY_RESTRICT b,
                             std::uint8_t *HWY_RESTRICT out) {
    const auto a0 = hn::LoadU(d, a), a1 = hn::LoadU(d, a + 1);
    const auto b0 = hn::LoadU(d, b), b1 = hn::LoadU(d, b + 1);
    const auto blue = hn::OddEven(b1, b0);
    const auto green = floorMean8(hn::OddEven(b0, a0), hn::OddEven(a1, b1));
    const auto red = hn::OddEven(a0, a1);
    // red + red / 8 saturated: 8-bit red can only overflow here.
    const auto gainedRed = hn::SaturatedAdd(red, hn::ShiftRight<3>(red));
    hn::StoreInterleaved3(blue, green, gainedRed, d, out);
}

// The same from 16-bit rows, computed in 16-bit lanes and narrowed once each
// channel is saturated to 255.
template <class D>
HWY_INLINE void colourVector(D d, const std::uint16_t *HWY_RESTRICT a, const std::uint16_t *HWY_RESTRICT b,
                             std::uint8_t *HWY_RESTRICT out) {
    const hn::Rebind<std::uint8_t, D> d8;
    const hn::RebindToSigned<D> di;
    const auto limit = hn::Set(d, 255);
    const auto a0 = hn::LoadU(d, a), a1 = hn::LoadU(d, a + 1);
    const auto b0 = hn::LoadU(d, b), b1 = hn::LoadU(d, b + 1);
    const auto blue = hn::Min(hn::OddEven(b1, b0), limit);
    const auto x = hn::OddEven(b0, a0), y = hn::OddEven(a1, b1);
    // (x + y) / 2 without the 17th bit the sum may need.
    const auto green = hn::Min(hn::Add(hn::And(x, y), hn::ShiftRight<1>(hn::Xor(x, y))), limit);
    const auto red = hn::OddEven(a0, a1);
    // A saturated 16-bit sum is still above 255, so the clamp stays exact.
    const auto gainedRed = hn::Min(hn::SaturatedAdd(red, hn::ShiftRight<3>(red)), limit);
    // Every lane is now 0..255: the signed-to-unsigned narrowing keeps it.
    hn::StoreInterleaved3(hn::DemoteTo(d8, hn::BitCast(di, blue)), hn::DemoteTo(d8, hn::BitCast(di, green)),
                          hn::DemoteTo(d8, hn::BitCast(di, gainedRed)), d8, out);
}

template <typename Sample>
HWY_INLINE void colourRow(const Sample *a, const Sample *b, std::uint8_t *out, std::size_t w) {
    using namespace colour_rule;
    const hn::ScalableTag<Sample> d;
    const std::size_t lanes = hn::Lanes(d);
    const std::size_t first = pairedFrom(w);
    if (first == 1) evenKPixel(a, b, 0, out);
    a += first;
    b += first;
    out += 3 * first;
    // Even: the pixels of the row's pairs.
    const std::size_t n = w - first;
    if (n < lanes) {
        reconstructPairs(a, b, out, 0, n / 2);
        return;
    }
    // The last vector ends on the row's last pixel, overlapping the one
    // before it when n is not a multiple of the lane count: its start stays
    // even, so it rewrites the overlap with the same bytes. Reads end at
    // a[n] and b[n], as the rule's do.
    for (std::size_t c = 0;; c += lanes) {
        if (c + lanes > n) c = n - lanes;
        colourVector(d, a + c, b + c, out + 3 * c);
        if (c + lanes == n) break;
    }
}

#endif

template <typename Sample>
void ReconstructColourFrame(const Sample *source, std::uint8_t *destination, std::uint32_t width,
                            std::uint32_t height) {
#if HWY_TARGET == HWY_SCALAR
    // One-lane vectors cannot hold a pair: the portable rule is this target.
    scalar::reconstructColour(source, destination, width, height);
#else
    using namespace colour_rule;
    if (width == 0 || height < 2) return;
    const std::size_t w = width;
    for (std::size_t i = 0; i + 1 < height; ++i)
        colourRow(source + evenSourceRow(i) * w, source + oddSourceRow(i) * w, destination + 3 * w * i, w);
#endif
}

void ReconstructColour8(const std::uint8_t *source, std::uint8_t *destination, std::uint32_t width,
                        std::uint32_t height) {
    ReconstructColourFrame(source, destination, width, height);
}

void ReconstructColour16(const std::uint16_t *source, std::uint8_t *destination, std::uint32_t width,
                         std::uint32_t height) {
    ReconstructColourFrame(source, destination, width, height);
}

} // namespace HWY_NAMESPACE
} // namespace korvelux
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace korvelux {

HWY_EXPORT(ReconstructColour8);
HWY_EXPORT(ReconstructColour16);

void reconstructColour(const std::uint8_t *source, std::uint8_t *destination, std::uint32_t width,
                       std::uint32_t height) {
    HWY_DYNAMIC_DISPATCH(ReconstructColour8)(source, destination, width, height);
}

void reconstructColour(const std::uint16_t *source, std::uint8_t *destination, std::uint32_t width,
                       std::uint32_t height) {
    HWY_DYNAMIC_DISPATCH(ReconstructColour16)(source, destination, width, height);
}

} // namespace korvelux
#endif
