// ser_file.cpp: SER header bytes, frames appended with plain writes, the count kept current, the trailer at the end.
#include "korvelux/formats/ser_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>

namespace korvelux::formats {

static_assert(sizeof(off_t) == 8, "SER files grow beyond 4 GiB: the build needs 64-bit file offsets");

namespace {

// .NET ticks from 0001-01-01 to the Unix epoch.
constexpr std::int64_t TICKS_AT_UNIX_EPOCH = 621355968000000000;
constexpr std::int64_t TICKS_PER_SECOND = 10000000;
constexpr std::size_t FRAME_COUNT_OFFSET = 38;
// A reader that trusts the header's count sees the frames of the last second at most missing after a kill.
constexpr std::chrono::seconds COUNT_INTERVAL{1};

void storeLittleEndian(std::uint8_t *at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void storeText(std::uint8_t *at, const std::string &text) {
    std::memcpy(at, text.data(), std::min(text.size(), SER_TEXT_BYTES));
}

std::string errorText(int code) { return std::strerror(code); }

// Writes all of the bytes at the file's position, through interruptions by signals and short writes.
bool writeAll(int fd, const std::uint8_t *bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t n = ::write(fd, bytes, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

bool writeAllAt(int fd, const std::uint8_t *bytes, std::size_t count, off_t offset) {
    while (count > 0) {
        const ssize_t n = ::pwrite(fd, bytes, count, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        count -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

std::string fileNameFor(std::chrono::system_clock::time_point start, unsigned attempt) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(start);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "korvelux_%04d%02d%02d_%02d%02d%02d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    std::string name = text;
    // Appended piece by piece: GCC 12 at -O3 takes "_" + std::string for an overlapping copy (-Wrestrict).
    if (attempt > 1) {
        name += '_';
        name += std::to_string(attempt);
    }
    name += ".ser";
    return name;
}

} // namespace

std::int32_t serColourId(imaging::CfaPattern pattern) {
    switch (pattern) {
    case imaging::CfaPattern::RGGB:
        return 8;
    case imaging::CfaPattern::GRBG:
        return 9;
    case imaging::CfaPattern::GBRG:
        return 10;
    case imaging::CfaPattern::BGGR:
        return 11;
    }
    return 0;
}

std::int64_t serUtcTicks(std::chrono::system_clock::time_point time) {
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    // Floor division, so times before 1970 count down correctly too.
    std::int64_t ticks = sinceEpoch / 100;
    if (sinceEpoch % 100 < 0) --ticks;
    return TICKS_AT_UNIX_EPOCH + ticks;
}

std::int64_t serLocalTicks(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&seconds, &local);
    return serUtcTicks(time) + static_cast<std::int64_t>(local.tm_gmtoff) * TICKS_PER_SECOND;
}

std::optional<std::string> problemWithSerText(const std::string &text) {
    if (text.size() > SER_TEXT_BYTES)
        return "at most " + std::to_string(SER_TEXT_BYTES) + " characters, not " + std::to_string(text.size());
    for (const char c : text)
        if (c < 32 || c > 126) return "only printable ASCII characters (letters, digits, spaces, punctuation)";
    return std::nullopt;
}

std::array<std::uint8_t, SER_HEADER_BYTES> serHeaderBytes(const SerHeader &h) {
    std::array<std::uint8_t, SER_HEADER_BYTES> b{};
    std::memcpy(b.data(), "LUCAM-RECORDER", 14);
    storeLittleEndian(b.data() + 14, 0, 4); // LuID: unused
    storeLittleEndian(b.data() + 18, static_cast<std::uint32_t>(h.colourId), 4);
    storeLittleEndian(b.data() + 22, 0, 4); // LittleEndian
    storeLittleEndian(b.data() + 26, h.width, 4);
    storeLittleEndian(b.data() + 30, h.height, 4);
    storeLittleEndian(b.data() + 34, 8, 4); // bits per pixel and plane
    storeLittleEndian(b.data() + FRAME_COUNT_OFFSET, h.frameCount, 4);
    storeText(b.data() + 42, h.observer);
    storeText(b.data() + 82, h.instrument);
    storeText(b.data() + 122, h.telescope);
    storeLittleEndian(b.data() + 162, static_cast<std::uint64_t>(h.localTicks), 8);
    storeLittleEndian(b.data() + 170, static_cast<std::uint64_t>(h.utcTicks), 8);
    return b;
}

std::uint64_t serTrailerOffset(std::uint32_t width, std::uint32_t height, std::uint64_t frames) {
    return SER_HEADER_BYTES + std::uint64_t{width} * height * frames;
}

SerWriter::SerWriter(SerRecording recording) : recording_(std::move(recording)) {}

SerWriter::~SerWriter() {
    if (fd_ >= 0) ::close(fd_);
}

bool SerWriter::create(const imaging::ImageView &frame, std::chrono::system_clock::time_point utcStart,
                       std::string &error) {
    for (unsigned attempt = 1;; ++attempt) {
        const std::string path = (std::filesystem::path(recording_.folder) / fileNameFor(utcStart, attempt)).string();
        // O_EXCL: never follow or replace anything already at the name.
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd_ >= 0) {
            path_ = path;
            break;
        }
        if (errno != EEXIST) {
            error = "cannot create " + path + ": " + errorText(errno);
            return false;
        }
    }
    header_.colourId = frame.pattern ? serColourId(*frame.pattern) : 0; // MONO
    header_.width = frame.width;
    header_.height = frame.height;
    header_.observer = recording_.observer;
    header_.instrument = "korvelux";
    header_.telescope = recording_.telescope;
    header_.localTicks = serLocalTicks(utcStart);
    header_.utcTicks = serUtcTicks(utcStart);
    const auto bytes = serHeaderBytes(header_);
    if (!writeAll(fd_, bytes.data(), bytes.size())) {
        error = "cannot write " + path_ + ": " + errorText(errno);
        return false;
    }
    countWrittenAt_ = std::chrono::steady_clock::now();
    return true;
}

bool SerWriter::writeCount(std::string &error) {
    std::uint8_t count[4];
    storeLittleEndian(count, frames_, 4);
    if (!writeAllAt(fd_, count, sizeof count, FRAME_COUNT_OFFSET)) {
        error = "cannot write " + path_ + ": " + errorText(errno);
        return false;
    }
    countWrittenAt_ = std::chrono::steady_clock::now();
    return true;
}

bool SerWriter::append(const imaging::ImageView &frame, std::chrono::system_clock::time_point utcStart,
                       std::string &error) {
    if (failed_) {
        error = "cannot write " + path_ + ": an earlier write failed";
        return false;
    }
    if (fd_ < 0 && !create(frame, utcStart, error)) {
        failed_ = true;
        return false;
    }
    if (frame.width != header_.width || frame.height != header_.height || frame.channels != 1 || !frame.complete()) {
        error = "a frame of " + std::to_string(frame.width) + " x " + std::to_string(frame.height) +
                " does not fit the SER file " + path_ + " of " + std::to_string(header_.width) + " x " +
                std::to_string(header_.height) + " frames";
        return false;
    }
    if (frames_ == static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
        error = "the SER file " + path_ + " holds no more frames";
        failed_ = true;
        return false;
    }
    bool written = true;
    if (frame.packed())
        written = writeAll(fd_, frame.pixels.data(), std::size_t{frame.width} * frame.height);
    else
        for (unsigned y = 0; y < frame.height && written; ++y)
            written = writeAll(fd_, frame.row(y), frame.width);
    if (!written) {
        error = "cannot write " + path_ + ": " + errorText(errno);
        failed_ = true;
        return false;
    }
    ++frames_;
    // Readers expect ascending times: a clock stepped back gives the previous time and one tick.
    std::int64_t ticks = serUtcTicks(utcStart);
    if (!times_.empty() && ticks <= times_.back()) ticks = times_.back() + 1;
    times_.push_back(ticks);
    if (std::chrono::steady_clock::now() - countWrittenAt_ >= COUNT_INTERVAL && !writeCount(error)) {
        failed_ = true;
        return false;
    }
    return true;
}

std::optional<std::string> SerWriter::finish(std::string &error) {
    if (fd_ < 0) return std::nullopt;
    const std::string path = path_;
    if (frames_ == 0) {
        // The first frame's write failed: a file without a frame is of no use to anyone.
        ::close(fd_);
        fd_ = -1;
        ::unlink(path.c_str());
        return std::nullopt;
    }
    bool ok = true;
    const auto fail = [&](const std::string &message) {
        if (ok) error = message;
        ok = false;
    };
    // A frame cut short by a failed write would shift the trailer: cut it off. When a full disk or a cap on file
    // sizes leaves no room for the trailer after the last whole frame, the frames at the end are given up one by
    // one until it fits: a shorter file that readers take whole beats a longer one without its times.
    for (;;) {
        const auto trailerAt = static_cast<off_t>(serTrailerOffset(header_.width, header_.height, frames_));
        if (::ftruncate(fd_, trailerAt) != 0) {
            fail("cannot write " + path + ": " + errorText(errno));
            break;
        }
        std::string countError;
        if (!writeCount(countError)) {
            fail(countError);
            break;
        }
        std::vector<std::uint8_t> trailer(times_.size() * 8);
        for (std::size_t i = 0; i < times_.size(); ++i)
            storeLittleEndian(trailer.data() + 8 * i, static_cast<std::uint64_t>(times_[i]), 8);
        if (::lseek(fd_, trailerAt, SEEK_SET) == trailerAt && writeAll(fd_, trailer.data(), trailer.size())) break;
        const int reason = errno;
        if ((reason != EFBIG && reason != ENOSPC) || frames_ == 1) {
            fail("cannot write " + path + ": " + errorText(reason));
            break;
        }
        --frames_;
        times_.pop_back();
    }
    if (::close(fd_) != 0) fail("cannot write " + path + ": " + errorText(errno));
    fd_ = -1;
    if (!ok) return std::nullopt;
    return path;
}

} // namespace korvelux::formats
