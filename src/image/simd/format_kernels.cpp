// format_kernels.cpp: the per-sample GETBUFFER formats and the 16-bit copy on every Highway target.
#include "image/output_formats.h"
#include "image/wide_copy.h"

#include <bit>
#include <cstddef>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "image/simd/format_kernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

// The 16- and 32-bit formats are little-endian words and byte pairs; the
// vectors store native words.
static_assert(std::endian::native == std::endian::little, "the format kernels store little-endian words");

HWY_BEFORE_NAMESPACE();
namespace korvelux {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Each kernel runs whole vectors and leaves the last count % N samples to
// the portable routine. The destination is caller memory of any alignment;
// Highway's unaligned stores take it through a pointer of the lane type.

// Whole vectors of grey samples, each stored three times over as blue,
// green and red; returns how many samples it wrote.
template <typename Sample>
std::size_t StoreGreyAsColourVectors(const Sample *source, Sample *destination, std::size_t count) {
    const hn::ScalableTag<Sample> d;
    const std::size_t lanes = hn::Lanes(d);
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        const auto v = hn::LoadU(d, source + i);
        hn::StoreInterleaved3(v, v, v, d, destination + 3 * i);
    }
    return i;
}

void WriteGreyAsColour(const std::uint8_t *source, std::uint8_t *destination, std::size_t count) {
    const std::size_t i = StoreGreyAsColourVectors(source, destination, count);
    scalar::writeGreyAsColour(source + i, destination + 3 * i, count - i);
}

void WriteWideGreyAsColour(const std::uint16_t *source, std::uint8_t *destination, std::size_t count) {
    const std::size_t i = StoreGreyAsColourVectors(source, reinterpret_cast<std::uint16_t *>(destination), count);
    scalar::writeWideGreyAsColour(source + i, destination + 6 * i, count - i);
}

void WriteOffsetBigEndian(const std::uint16_t *source, std::uint8_t *destination, std::size_t count) {
    const hn::ScalableTag<std::uint16_t> d;
    const std::size_t lanes = hn::Lanes(d);
    const auto topBit = hn::Set(d, 0x8000);
    auto *words = reinterpret_cast<std::uint16_t *>(destination);
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        // Subtracting 32768 and keeping the low 16 bits flips the top bit;
        // swapping the bytes of the word stores it high byte first.
        const auto v = hn::Xor(hn::LoadU(d, source + i), topBit);
        hn::StoreU(hn::Or(hn::ShiftLeft<8>(v), hn::ShiftRight<8>(v)), d, words + i);
    }
    scalar::writeOffsetBigEndian(source + i, destination + 2 * i, count - i);
}

void WriteWords32(const std::uint8_t *source, std::uint8_t *destination, std::size_t count) {
    const hn::ScalableTag<std::uint32_t> d;
    const hn::Rebind<std::uint8_t, decltype(d)> d8;
    const std::size_t lanes = hn::Lanes(d);
    auto *words = reinterpret_cast<std::uint32_t *>(destination);
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes)
        hn::StoreU(hn::PromoteTo(d, hn::LoadU(d8, source + i)), d, words + i);
    scalar::writeWords32(source + i, destination + 4 * i, count - i);
}

void WidenSamples(const std::uint8_t *source, std::uint16_t *destination, std::size_t count) {
    const hn::ScalableTag<std::uint16_t> d;
    const hn::Rebind<std::uint8_t, decltype(d)> d8;
    const std::size_t lanes = hn::Lanes(d);
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes)
        hn::StoreU(hn::ShiftLeft<8>(hn::PromoteTo(d, hn::LoadU(d8, source + i))), d, destination + i);
    scalar::widenSamples(source + i, destination + i, count - i);
}

} // namespace HWY_NAMESPACE
} // namespace korvelux
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace korvelux {

HWY_EXPORT(WriteGreyAsColour);
HWY_EXPORT(WriteWideGreyAsColour);
HWY_EXPORT(WriteOffsetBigEndian);
HWY_EXPORT(WriteWords32);
HWY_EXPORT(WidenSamples);

void writeGreyAsColour(const std::uint8_t *source, std::uint8_t *destination, std::size_t count) {
    HWY_DYNAMIC_DISPATCH(WriteGreyAsColour)(source, destination, count);
}

void writeWideGreyAsColour(const std::uint16_t *source, std::uint8_t *destination, std::size_t count) {
    HWY_DYNAMIC_DISPATCH(WriteWideGreyAsColour)(source, destination, count);
}

void writeOffsetBigEndian(const std::uint16_t *source, std::uint8_t *destination, std::size_t count) {
    HWY_DYNAMIC_DISPATCH(WriteOffsetBigEndian)(source, destination, count);
}

void writeWords32(const std::uint8_t *source, std::uint8_t *destination, std::size_t count) {
    HWY_DYNAMIC_DISPATCH(WriteWords32)(source, destination, count);
}

void widenSamples(const std::uint8_t *source, std::uint16_t *destination, std::size_t count) {
    HWY_DYNAMIC_DISPATCH(WidenSamples)(source, destination, count);
}

} // namespace korvelux
#endif
