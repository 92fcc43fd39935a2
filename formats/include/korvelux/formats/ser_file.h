// ser_file.h: one SER video file per capture run: the header, 8-bit frames as they come, the trailer of times.
#pragma once

#include "korvelux/imaging/image_view.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korvelux::formats {

// The fixed part of a SER file before the first frame.
inline constexpr std::size_t SER_HEADER_BYTES = 178;
// Observer, instrument and telescope: at most this many printable ASCII characters each.
inline constexpr std::size_t SER_TEXT_BYTES = 40;

// The colour identifier a SER header gives a raw mosaic with this pattern in its first 2 x 2 cell.
std::int32_t serColourId(imaging::CfaPattern pattern);

// A SER time: 100 ns ticks since 0001-01-01 00:00:00, as .NET counts them. UTC, or local time (UTC shifted by the
// time zone's offset at that moment).
std::int64_t serUtcTicks(std::chrono::system_clock::time_point time);
std::int64_t serLocalTicks(std::chrono::system_clock::time_point time);

// Why a text cannot go into the header (too long, or not printable ASCII), or nothing.
std::optional<std::string> problemWithSerText(const std::string &text);

struct SerHeader {
    std::int32_t colourId = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t frameCount = 0;
    std::string observer;
    std::string instrument;
    std::string telescope;
    std::int64_t localTicks = 0; // the first frame's start
    std::int64_t utcTicks = 0;
};

// The 178 header bytes. LittleEndian is written 0, as Siril and INDI write it and readers expect for 8-bit data.
std::array<std::uint8_t, SER_HEADER_BYTES> serHeaderBytes(const SerHeader &header);

// Where the trailer begins: after the header and every frame (64-bit, so files beyond 4 GiB come out right).
std::uint64_t serTrailerOffset(std::uint32_t width, std::uint32_t height, std::uint64_t frames);

// What a run's SER file is named after and says about itself.
struct SerRecording {
    std::string folder;
    std::string observer;
    std::string telescope;
};

// A SER file being written. It is created under its final name when the first frame comes
// (korvelux_YYYYMMDD_HHMMSS.ser after that frame's UTC start; _2 and so on when taken), with a header that is
// valid from the start: a reader that counts frames by the file's size finds every frame written so far, at
// any moment, and the header's count follows at most a second behind. finish() writes the final count and
// the trailer. Frames go from the caller's bytes to the file; nothing is allocated per frame but the
// trailer's growth.
class SerWriter {
  public:
    explicit SerWriter(SerRecording recording);
    ~SerWriter(); // closes the file as it stands, without a trailer, if finish() was not called
    SerWriter(const SerWriter &) = delete;
    SerWriter &operator=(const SerWriter &) = delete;

    // Appends one frame (a raw mosaic, with its pattern, or grey) taken at utcStart. The first frame fixes the
    // geometry and the colour; a frame of another size is refused. False with a message in error.
    bool append(const imaging::ImageView &frame, std::chrono::system_clock::time_point utcStart, std::string &error);
    // Writes the final frame count and the trailer and closes the file. A frame cut short by a failed write is
    // cut off first. Returns the path, or nothing when no frame was written (the file is removed) or on failure
    // (error says why).
    std::optional<std::string> finish(std::string &error);

    std::uint32_t frames() const { return frames_; }
    const std::string &path() const { return path_; }

  private:
    bool create(const imaging::ImageView &frame, std::chrono::system_clock::time_point utcStart, std::string &error);
    bool writeCount(std::string &error);

    SerRecording recording_;
    int fd_ = -1;
    std::string path_;
    SerHeader header_;
    std::uint32_t frames_ = 0;
    std::vector<std::int64_t> times_; // each frame's UTC start, in ticks
    std::chrono::steady_clock::time_point countWrittenAt_;
    bool failed_ = false;
};

} // namespace korvelux::formats
