// colour_bytes.cpp: the channel reordering on every Highway target, dispatched at run time as the driver's image
// kernels are.
#include "colour_bytes.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "simd/colour_bytes.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace korvelux::client {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Whole vectors of pixels, the rest one by one. Highway's interleaved loads and stores take unaligned memory; each
// vector is stored only where it was loaded from, so the swap may work in place.

void SwapRedAndBlue(std::uint8_t *bytes, std::size_t pixels) {
    const hn::ScalableTag<std::uint8_t> d;
    const std::size_t lanes = hn::Lanes(d);
    std::size_t i = 0;
    for (; i + lanes <= pixels; i += lanes) {
        hn::Vec<decltype(d)> blue, green, red;
        hn::LoadInterleaved3(d, bytes + 3 * i, blue, green, red);
        hn::StoreInterleaved3(red, green, blue, d, bytes + 3 * i);
    }
    scalar::swapRedAndBlue(bytes + 3 * i, pixels - i);
}

void PlanesFromBgr(const std::uint8_t *bgr, std::uint8_t *red, std::uint8_t *green, std::uint8_t *blue,
                   std::size_t pixels) {
    const hn::ScalableTag<std::uint8_t> d;
    const std::size_t lanes = hn::Lanes(d);
    std::size_t i = 0;
    for (; i + lanes <= pixels; i += lanes) {
        hn::Vec<decltype(d)> b, g, r;
        hn::LoadInterleaved3(d, bgr + 3 * i, b, g, r);
        hn::StoreU(r, d, red + i);
        hn::StoreU(g, d, green + i);
        hn::StoreU(b, d, blue + i);
    }
    scalar::planesFromBgr(bgr + 3 * i, red + i, green + i, blue + i, pixels - i);
}

} // namespace HWY_NAMESPACE
} // namespace korvelux::client
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace korvelux::client {

HWY_EXPORT(SwapRedAndBlue);
HWY_EXPORT(PlanesFromBgr);

void swapRedAndBlue(std::uint8_t *bytes, std::size_t pixels) { HWY_DYNAMIC_DISPATCH(SwapRedAndBlue)(bytes, pixels); }

void planesFromBgr(const std::uint8_t *bgr, std::uint8_t *red, std::uint8_t *green, std::uint8_t *blue,
                   std::size_t pixels) {
    HWY_DYNAMIC_DISPATCH(PlanesFromBgr)(bgr, red, green, blue, pixels);
}

} // namespace korvelux::client
#endif
