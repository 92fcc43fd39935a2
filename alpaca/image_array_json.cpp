// image_array_json.cpp: writes the ImageArray answer, column after column, as the Alpaca array order asks.
#include "image_array_json.h"

#include <array>

namespace korvelux::alpaca {

namespace {

// "0" to "255" for every byte value, so each pixel is one short append.
struct ByteTexts {
    std::array<std::array<char, 4>, 256> text{};
    std::array<std::uint8_t, 256> length{};
    // Digits are stored without a terminator, so length must be used with them: 7 gives length 1,
    // 255 gives length 3.
    ByteTexts() {
        for (unsigned v = 0; v < 256; ++v) {
            std::string s = std::to_string(v);
            length[v] = static_cast<std::uint8_t>(s.size());
            for (std::size_t i = 0; i < s.size(); ++i)
                text[v][i] = s[i];
        }
    }
};

} // namespace

std::string imageArrayJson(std::uint32_t clientTransactionId, std::uint32_t serverTransactionId,
                           std::span<const std::uint8_t> mosaic, unsigned width, unsigned height) {
    // Built on the first call and shared afterwards; C++ makes this initialisation thread-safe.
    static const ByteTexts bytes;
    std::string out;
    // A pixel takes at most three digits and a comma, a column two brackets and a comma. For 2 by
    // 2 pixels this reserves 64 + 2 * (2 * 4 + 3) = 86 bytes.
    out.reserve(64 + std::size_t{width} * (std::size_t{height} * 4 + 3));
    out += "{\"Type\":2,\"Rank\":2,\"Value\":[";
    // With too few pixels the loop is skipped and Value stays an empty array.
    const bool complete = mosaic.size() >= std::size_t{width} * height;
    for (unsigned x = 0; complete && x < width; ++x) {
        if (x > 0) out += ',';
        out += '[';
        for (unsigned y = 0; y < height; ++y) {
            if (y > 0) out += ',';
            // Rows are stored one after another but written by column: width 3 and height 2 read
            // indices 0,3 then 1,4 then 2,5.
            const std::uint8_t v = mosaic[std::size_t{y} * width + x];
            out.append(bytes.text[v].data(), bytes.length[v]);
        }
        out += ']';
    }
    out += "],\"ClientTransactionID\":" + std::to_string(clientTransactionId) +
           ",\"ServerTransactionID\":" + std::to_string(serverTransactionId) +
           ",\"ErrorNumber\":0,\"ErrorMessage\":\"\"}";
    return out;
}

} // namespace korvelux::alpaca
