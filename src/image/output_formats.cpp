// output_formats.cpp: grey-as-colour, offset big-endian 16-bit and 32-bit sample formats.
#include "image/output_formats.h"

#include "image/block_loop.h"

#include <cstring>

namespace korvelux {

void writeGreyAsColour(const std::uint8_t *__restrict source, std::uint8_t *__restrict destination, std::size_t count) {
    forEachIndex<16>(count, [&](std::size_t i) {
        const std::uint8_t v = source[i];
        destination[3 * i] = v;
        destination[3 * i + 1] = v;
        destination[3 * i + 2] = v;
    });
}

void writeWideGreyAsColour(const std::uint16_t *__restrict source, std::uint8_t *__restrict destination,
                           std::size_t count) {
    // The destination is caller memory of unknown alignment: words go out as bytes.
    forEachIndex<16>(count, [&](std::size_t i) {
        const std::uint16_t v = source[i];
        std::memcpy(destination + 6 * i, &v, 2);
        std::memcpy(destination + 6 * i + 2, &v, 2);
        std::memcpy(destination + 6 * i + 4, &v, 2);
    });
}

void writeOffsetBigEndian(const std::uint16_t *__restrict source, std::uint8_t *__restrict destination,
                          std::size_t count) {
    // Subtracting 32768 and keeping the low 16 bits is the same as flipping the top bit.
    forEachIndex<16>(count, [&](std::size_t i) {
        const std::uint16_t v = source[i];
        destination[2 * i] = static_cast<std::uint8_t>((v >> 8) ^ 0x80);
        destination[2 * i + 1] = static_cast<std::uint8_t>(v & 0xFF);
    });
}

void writeWords32(const std::uint8_t *__restrict source, std::uint8_t *__restrict destination, std::size_t count) {
    forEachIndex<16>(count, [&](std::size_t i) {
        destination[4 * i] = source[i];
        destination[4 * i + 1] = 0;
        destination[4 * i + 2] = 0;
        destination[4 * i + 3] = 0;
    });
}

} // namespace korvelux
