// ser_file.cpp: a plain SER reader for the tests: fixed offsets, little-endian fields.
#include "ser_file.h"

#include <filesystem>
#include <fstream>

namespace korvelux::tool::test {

namespace {
// Works from the last byte down, so the first byte ends up lowest: 10 01 00 00 (hex) gives 0x110,
// or 272. A four-byte field is narrowed through int32, so FF FF FF FF comes back as -1 and not
// 4294967295. The caller keeps at + bytes within b.
std::int64_t little(const std::vector<char> &b, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<std::uint8_t>(b[at + i]);
    if (bytes == 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    return static_cast<std::int64_t>(v);
}
// A field without a NUL is kept at its full length, because find() then returns npos.
std::string text(const std::vector<char> &b, std::size_t at, std::size_t length) {
    std::string s(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + length));
    return s.substr(0, s.find('\0'));
}
} // namespace

SerContents readSer(const std::string &path) {
    SerContents c;
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> b((std::istreambuf_iterator<char>(file)), {});
    c.fileSize = b.size();
    // The last header field ends at 170 + 8 = 178. A shorter file returns here with only fileSize
    // set and ok still false, before any fixed offset is read.
    if (b.size() < 178) return c;
    c.fileId = std::string(b.begin(), b.begin() + 14);
    c.luId = static_cast<std::int32_t>(little(b, 14, 4));
    c.colourId = static_cast<std::int32_t>(little(b, 18, 4));
    c.littleEndian = static_cast<std::int32_t>(little(b, 22, 4));
    c.width = static_cast<std::int32_t>(little(b, 26, 4));
    c.height = static_cast<std::int32_t>(little(b, 30, 4));
    c.depth = static_cast<std::int32_t>(little(b, 34, 4));
    c.frameCount = static_cast<std::int32_t>(little(b, 38, 4));
    c.observer = text(b, 42, 40);
    c.instrument = text(b, 82, 40);
    c.telescope = text(b, 122, 40);
    c.localTicks = little(b, 162, 8);
    c.utcTicks = little(b, 170, 8);
    c.ok = true;
    const std::size_t frameBytes = static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height);
    std::size_t at = 178;
    // Stops at the first frame the file does not hold whole, so frames can be shorter than
    // frameCount. The zero check keeps an empty image size from adding frameCount empty frames.
    for (std::int32_t n = 0; n < c.frameCount && frameBytes > 0 && at + frameBytes <= b.size(); ++n) {
        c.frames.emplace_back(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + frameBytes));
        at += frameBytes;
    }
    c.trailerBytes = b.size() - at;
    // Only whole 8-byte values are taken: 20 trailing bytes give two times, while trailerBytes
    // still says 20.
    for (; at + 8 <= b.size(); at += 8)
        c.trailer.push_back(little(b, at, 8));
    return c;
}

} // namespace korvelux::tool::test
