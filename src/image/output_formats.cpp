// output_formats.cpp: the portable grey-as-colour, offset big-endian 16-bit and 32-bit sample formats.
#include "image/output_formats.h"

#include "image/block_loop.h"

namespace korvelux::scalar {

void writeGreyAsColour(const std::uint8_t *__restrict source, std::uint8_t *__restrict destination, std::size_t count) {
    // A plain loop: for 3-byte groups it beats going through blocks.
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t v = source[i];
        destination[3 * i] = v;
        destination[3 * i + 1] = v;
        destination[3 * i + 2] = v;
    }
}

void writeWideGreyAsColour(const std::uint16_t *source, std::uint8_t *destination, std::size_t count) {
    // Native 16-bit words; the destination is caller memory of unknown alignment.
    transformSamples<16, 3, std::uint16_t>(source, destination, count, [](std::uint16_t v, std::uint16_t *out) {
        out[0] = v;
        out[1] = v;
        out[2] = v;
    });
}

void writeOffsetBigEndian(const std::uint16_t *source, std::uint8_t *destination, std::size_t count) {
    // Subtracting 32768 and keeping the low 16 bits is the same as flipping the top bit.
    transformSamples<16, 2, std::uint8_t>(source, destination, count, [](std::uint16_t v, std::uint8_t *out) {
        out[0] = static_cast<std::uint8_t>((v >> 8) ^ 0x80);
        out[1] = static_cast<std::uint8_t>(v & 0xFF);
    });
}

void writeWords32(const std::uint8_t *source, std::uint8_t *destination, std::size_t count) {
    transformSamples<16, 4, std::uint8_t>(source, destination, count, [](std::uint8_t v, std::uint8_t *out) {
        out[0] = v;
        out[1] = 0;
        out[2] = 0;
        out[3] = 0;
    });
}

} // namespace korvelux::scalar
