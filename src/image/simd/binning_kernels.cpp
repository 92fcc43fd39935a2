// binning_kernels.cpp: in-place half-size binning on every Highway target, dispatched at run time.
#include "image/binning.h"

#include <algorithm>
#include <cstddef>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "image/simd/binning_kernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace korvelux {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR

// min(2a + 2b, 255) in 8-bit lanes: once a + b saturates, so does its double.
template <class V> HWY_INLINE V binned(V a, V b) {
    const V sum = hn::SaturatedAdd(a, b);
    return hn::SaturatedAdd(sum, sum);
}

// The even samples of the 2N bytes at p: columns 2j of a source row.
template <class D> HWY_INLINE hn::Vec<D> evenSamples(D d, const std::uint8_t *p) {
    return hn::ConcatEven(d, hn::LoadU(d, p + hn::Lanes(d)), hn::LoadU(d, p));
}

// The odd samples of the 2N bytes at p.
template <class D> HWY_INLINE hn::Vec<D> oddSamples(D d, const std::uint8_t *p) {
    return hn::ConcatOdd(d, hn::LoadU(d, p + hn::Lanes(d)), hn::LoadU(d, p));
}

// Output row from the source rows above (upper) and two below (lower), which
// lie at or after it in the same buffer. Every vector loads all of its
// source bytes before it stores, and later loads start at 2 (j + N) or
// beyond, past everything stored so far: no source byte is overwritten
// before it is read.
void binRow(const std::uint8_t *upper, const std::uint8_t *lower, std::uint8_t *out, std::size_t width) {
    const hn::ScalableTag<std::uint8_t> d;
    const std::size_t lanes = hn::Lanes(d);
    std::size_t j = 0;
    if (width > lanes) {
        // A vector reads 2N bytes up to the odd column after its last output.
        // On the frame's last source row that column is past the buffer, so
        // whole vectors stop one output short of the row's end...
        for (; j + lanes < width; j += lanes)
            hn::StoreU(binned(evenSamples(d, upper + 2 * j), evenSamples(d, lower + 2 * j)), d, out + j);
        // ...and the last one reads the 2N bytes that end on the row's last
        // even column, one byte earlier, taking the odd positions of that
        // window. Of its outputs it stores only those not yet written: the
        // ones before j may come from source bytes the first output row
        // has already overwritten.
        const std::size_t start = width - lanes;
        const auto v = binned(oddSamples(d, upper + 2 * start - 1), oddSamples(d, lower + 2 * start - 1));
        hn::BlendedStore(v, hn::Not(hn::FirstN(d, j - start)), d, out + start);
        return;
    }
    for (; j < width; ++j)
        out[j] = static_cast<std::uint8_t>(std::min(2u * upper[2 * j] + 2u * lower[2 * j], 255u));
}

#endif

void BinHalf(std::uint8_t *buffer, std::int32_t width, std::int32_t height) {
#if HWY_TARGET == HWY_SCALAR
    // One-lane vectors gain nothing here: the portable routine is this target.
    scalar::binHalf(buffer, width, height);
#else
    if (width <= 0 || height <= 0) return;
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t h = static_cast<std::size_t>(height);
    for (std::size_t i = 0; i < h; ++i)
        binRow(buffer + 4 * w * i, buffer + 4 * w * (i + 1), buffer + w * i, w);
#endif
}

} // namespace HWY_NAMESPACE
} // namespace korvelux
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace korvelux {

HWY_EXPORT(BinHalf);

void binHalf(std::uint8_t *buffer, std::int32_t width, std::int32_t height) {
    HWY_DYNAMIC_DISPATCH(BinHalf)(buffer, width, height);
}

} // namespace korvelux
#endif
