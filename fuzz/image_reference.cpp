// image_reference.cpp: per-sample readings of the colour, binning and output-format rules.
#include "fuzz/image_reference.h"

#include <algorithm>

namespace korvelux::fuzz {

namespace {

// Recomputes the driver's colour, binning and buffer output one value at a time, so that the
// fuzzer can compare whole buffers for equality. One template serves 8-bit and 16-bit samples, and
// buffer mode 4 goes through it too. Source lengths are not checked: the caller must supply every
// sample read.
template <typename Sample> Bytes colour(const Sample *src, std::size_t w, std::size_t h) {
    Bytes out;
    if (w == 0 || h < 2) return out;
    for (std::size_t i = 0; i + 1 < h; ++i) {
        // A is the even-indexed row of the pair, B the odd one.
        const std::size_t aRow = i % 2 == 0 ? i : i + 1;
        const std::size_t bRow = i % 2 == 0 ? i + 1 : i;
        const auto A = [&](std::size_t x) { return std::uint32_t{src[aRow * w + x]}; };
        const auto B = [&](std::size_t x) { return std::uint32_t{src[bRow * w + x]}; };
        for (std::size_t x = 0; x < w; ++x) {
            const std::size_t k = w - 1 - x; // pixels still to come in the row
            std::uint32_t blue = 0, green = 0, red = 0;
            // The phase is counted from the row's right end: x = 0 comes here at width 4 (k = 3),
            // but takes the other branch at width 3 (k = 2).
            if (k % 2 == 1) {
                blue = B(x);
                green = A(x) + B(x + 1);
                red = A(x + 1);
            } else {
                // A row's last pixel has k = 0, so x + 1 is the next row's first sample; on the
                // bottom row that is index w * h, the extra sample src must hold.
                blue = B(x + 1);
                green = B(x) + A(x + 1);
                red = A(x);
            }
            // Red gains an eighth before clamping: 200 becomes 225, while 240 becomes 270 and is
            // stored as 255.
            red += red >> 3;
            out.push_back(static_cast<std::uint8_t>(std::min<std::uint32_t>(blue, 255)));
            out.push_back(static_cast<std::uint8_t>(std::min<std::uint32_t>(green >> 1, 255)));
            out.push_back(static_cast<std::uint8_t>(std::min<std::uint32_t>(red, 255)));
        }
    }
    return out;
}

void put16(Bytes &out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

} // namespace

Bytes referenceColour(const std::uint8_t *src, std::size_t w, std::size_t h) { return colour(src, w, h); }
Bytes referenceColour(const std::uint16_t *src, std::size_t w, std::size_t h) { return colour(src, w, h); }

Bytes referenceBinning(const Bytes &buf, std::size_t w, std::size_t h) {
    Bytes out = buf;
    for (std::size_t i = 0; i < h; ++i)
        for (std::size_t j = 0; j < w; ++j) {
            // Reading buf rather than out keeps earlier results from changing later sources. The
            // last b sits at 4wh + 2w - 2, so buf needs one byte more than that.
            const unsigned a = buf[4 * w * i + 2 * j];       // source row 2i, column 2j
            const unsigned b = buf[4 * w * (i + 1) + 2 * j]; // source row 2i + 2
            out[w * i + j] = static_cast<std::uint8_t>(std::min(2 * a + 2 * b, 255u));
        }
    return out;
}

Bytes referenceGetBuffer(unsigned mode, const Bytes &raw, std::size_t count, std::size_t w, std::size_t h) {
    // The 16-bit copy: the frame's w x h samples as high bytes, zero beyond.
    const auto wide = [&](std::size_t i) -> std::uint16_t {
        return i < w * h ? static_cast<std::uint16_t>(raw[i] << 8) : 0;
    };
    Bytes out;
    switch (mode) {
    case 0:
        // Here count is in bytes, low byte first: samples 0x12 and 0x34 with count 3 give 00 12
        // 00.
        for (std::size_t i = 0; i < count; ++i)
            out.push_back(static_cast<std::uint8_t>(i % 2 == 0 ? wide(i / 2) : wide(i / 2) >> 8));
        break;
    case 1:
        out.assign(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(count));
        break;
    case 2:
        for (std::size_t i = 0; i < count; ++i)
            out.insert(out.end(), 3, raw[i]);
        break;
    case 3:
        for (std::size_t i = 0; i < count; ++i)
            for (int c = 0; c < 3; ++c)
                put16(out, wide(i));
        break;
    case 4:
        out = referenceColour(raw.data(), w, h);
        break;
    case 5:
        for (std::size_t i = 0; i < count; ++i) {
            // sample - 32768 as a 16-bit value, high byte first
            const auto t = static_cast<std::uint16_t>(static_cast<std::int32_t>(wide(i)) - 32768);
            // Sample 0x80 widens to 0x8000 and gives 00 00; sample 0 wraps round to 80 00.
            out.push_back(static_cast<std::uint8_t>(t >> 8));
            out.push_back(static_cast<std::uint8_t>(t));
        }
        break;
    default:
        for (std::size_t i = 0; i < count; ++i) {
            out.push_back(raw[i]);
            out.insert(out.end(), 3, 0);
        }
        break;
    }
    return out;
}

} // namespace korvelux::fuzz
