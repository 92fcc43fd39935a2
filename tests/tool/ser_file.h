// ser_file.h: reads a SER video file back, field by field, independently of the tool's writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvelux::tool::test {

struct SerContents {
    bool ok = false; // the header could be read
    std::string fileId;
    std::int32_t luId = -1, colourId = -1, littleEndian = -1;
    std::int32_t width = 0, height = 0, depth = 0, frameCount = 0;
    std::string observer, instrument, telescope; // up to the first NUL
    std::int64_t localTicks = 0, utcTicks = 0;
    std::uint64_t fileSize = 0;
    std::vector<std::vector<std::uint8_t>> frames; // frameCount frames, as far as the file holds them
    std::vector<std::int64_t> trailer;             // what follows the frames, as 64-bit times
    std::size_t trailerBytes = 0;                  // bytes after the frames
};
SerContents readSer(const std::string &path);

} // namespace korvelux::tool::test
