// image_checks.cpp: output formats, colour reconstruction and binning on hand-worked frames.
#include "check.h"
#include "test_groups.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace wintest {

namespace {

template <std::size_t N> bool sameBytes(const std::uint8_t *actual, const std::array<std::uint8_t, N> &expected) {
    if (std::memcmp(actual, expected.data(), N) == 0) return true;
    std::printf("       got     ");
    for (std::size_t i = 0; i < N; ++i)
        std::printf(" %02X", actual[i]);
    std::printf("\n       expected");
    for (std::size_t i = 0; i < N; ++i)
        std::printf(" %02X", expected[i]);
    std::printf("\n");
    return false;
}

constexpr std::uint8_t UNTOUCHED = 0xEE;

void checkColourReconstruction(const Driver &d) {
    // A 4 x 3 frame and the one sample that follows it. Row 0 of the output
    // pairs rows 0 (A) and 1 (B), row 1 pairs rows 2 (A) and 1 (B).
    const std::array<std::uint8_t, 13> frame{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130};
    std::array<std::uint8_t, 25> out{};
    out.fill(UNTOUCHED);
    d.debayerImage(frame.data(), out.data(), 4, 3);
    const std::array<std::uint8_t, 25> expected{
        50,       35, 22,  70, 45, 22,  70, 55, 45,  90, 65,  45,  // blue, green, red; red gains 9/8
        50,       75, 112, 70, 85, 112, 70, 95, 135, 90, 105, 135, //
        UNTOUCHED};                                                // (h - 1) rows only
    CHECK(sameBytes(out.data(), expected));

    // Red saturates after its 9/8 gain (240 -> 270 -> 255); the last column
    // reads the sample after the frame as blue.
    const std::array<std::uint8_t, 5> redHigh{0, 240, 7, 3, 0};
    std::array<std::uint8_t, 6> redOut{};
    d.debayerImage(redHigh.data(), redOut.data(), 2, 2);
    CHECK(sameBytes(redOut.data(), std::array<std::uint8_t, 6>{7, 1, 255, 0, 5, 255}));

    // 16-bit samples as the 16-bit buffer holds them (8-bit values in the high
    // byte): blue and red saturate, green is half the sum, saturated.
    const std::array<std::uint16_t, 5> wide{0x0100, 0x0200, 0x0300, 0x0000, 0x0000};
    std::array<std::uint8_t, 6> wideOut{};
    d.debayerImageW(wide.data(), wideOut.data(), 2, 2);
    CHECK(sameBytes(wideOut.data(), std::array<std::uint8_t, 6>{255, 128, 255, 0, 255, 255}));

    // Nothing is written for a frame of one row or no columns.
    std::array<std::uint8_t, 4> none{};
    none.fill(UNTOUCHED);
    d.debayerImage(frame.data(), none.data(), 4, 1);
    d.debayerImage(frame.data(), none.data(), 0, 3);
    CHECK(sameBytes(none.data(), std::array<std::uint8_t, 4>{UNTOUCHED, UNTOUCHED, UNTOUCHED, UNTOUCHED}));

    // debayerBuffer works on the library's own 8-bit buffer.
    std::memcpy(d.getbufptr(), frame.data(), frame.size());
    out.fill(UNTOUCHED);
    d.debayerBuffer(out.data(), 4, 3);
    CHECK(sameBytes(out.data(), expected));
}

void checkBinning(const Driver &d) {
    // Output (i, j) = min(2a + 2b, 255) with a at source row 2i, column 2j and
    // b two rows below; odd rows and columns are not read.
    std::array<std::uint8_t, 12> buffer{10, 1, 70, 1, 9, 9, 9, 9, 20, 1, 64, UNTOUCHED};
    d.BinImage(buffer.data(), 2, 1);
    CHECK(sameBytes(buffer.data(), std::array<std::uint8_t, 12>{60, 255, 70, 1, 9, 9, 9, 9, 20, 1, 64, UNTOUCHED}));

    std::array<std::uint8_t, 4> unchanged{1, 2, 3, 4};
    d.BinImage(unchanged.data(), 0, 1);
    d.BinImage(unchanged.data(), 1, -1);
    CHECK(sameBytes(unchanged.data(), std::array<std::uint8_t, 4>{1, 2, 3, 4}));
}

void checkOutputFormats(const Driver &d) {
    std::uint8_t *raw = d.getbufptr();
    raw[0] = 1;
    raw[1] = 128;
    raw[2] = 255;
    std::array<std::uint8_t, 13> out{};

    out.fill(UNTOUCHED);
    d.SETBUFFERMODE(1); // plain 8-bit copy of n bytes
    d.GETBUFFER(out.data(), 3);
    CHECK(sameBytes(out.data(), std::array<std::uint8_t, 4>{1, 128, 255, UNTOUCHED}));

    out.fill(UNTOUCHED);
    d.SETBUFFERMODE(2); // grey as 3-byte colour, n pixels
    d.GETBUFFER(out.data(), 2);
    CHECK(sameBytes(out.data(), std::array<std::uint8_t, 7>{1, 1, 1, 128, 128, 128, UNTOUCHED}));

    // Modes above 6, all ones included, select mode 6: 32-bit words.
    for (unsigned mode : {6u, 7u, 0xFFFFFFFFu}) {
        out.fill(UNTOUCHED);
        d.SETBUFFERMODE(mode);
        d.GETBUFFER(out.data(), 3);
        CHECK(sameBytes(out.data(), std::array<std::uint8_t, 13>{1, 0, 0, 0, 128, 0, 0, 0, 255, 0, 0, 0, UNTOUCHED}));
    }

    // Before any frame the geometry is 0 x 0: the 16-bit copy converts nothing
    // and then keeps what a caller writes into it until the next exposure.
    std::uint16_t *wide = d.getbufptr16();
    wide[0] = 0xFF00;
    wide[1] = 0x0000;
    wide[2] = 0x8000;

    out.fill(UNTOUCHED);
    d.SETBUFFERMODE(0); // n bytes of 16-bit little-endian samples
    d.GETBUFFER(out.data(), 4);
    CHECK(sameBytes(out.data(), std::array<std::uint8_t, 5>{0x00, 0xFF, 0x00, 0x00, UNTOUCHED}));

    out.fill(UNTOUCHED);
    d.SETBUFFERMODE(3); // each 16-bit sample three times
    d.GETBUFFER(out.data(), 1);
    CHECK(sameBytes(out.data(), std::array<std::uint8_t, 7>{0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, UNTOUCHED}));

    out.fill(UNTOUCHED);
    d.SETBUFFERMODE(5); // signed, offset by -32768, high byte first
    d.GETBUFFER(out.data(), 3);
    CHECK(sameBytes(out.data(), std::array<std::uint8_t, 7>{0x7F, 0x00, 0x80, 0x00, 0x00, 0x00, UNTOUCHED}));

    // Colour of a 0 x 0 frame: nothing is written, whatever n says.
    out.fill(UNTOUCHED);
    d.SETBUFFERMODE(4);
    d.GETBUFFER(out.data(), 4);
    CHECK(out[0] == UNTOUCHED && out[12] == UNTOUCHED);

    // bufferCopy copies from its first argument to its second, overlap included.
    std::array<std::uint8_t, 6> bytes{1, 2, 3, 4, 5, 6};
    d.bufferCopy(bytes.data(), bytes.data() + 1, 4);
    CHECK(sameBytes(bytes.data(), std::array<std::uint8_t, 6>{1, 1, 2, 3, 4, 6}));
    std::array<std::uint8_t, 3> target{};
    const std::array<std::uint8_t, 3> source{7, 8, 9};
    d.bufferCopy(source.data(), target.data(), 3);
    CHECK(sameBytes(target.data(), source));
}

} // namespace

void checkImageRoutines(const Driver &d) {
    checkColourReconstruction(d);
    checkBinning(d);
    checkOutputFormats(d);
}

} // namespace wintest
