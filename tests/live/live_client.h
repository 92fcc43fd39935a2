// live_client.h: reading the live view's streams over a loopback socket: the parts of an MJPEG stream and the
// events of an event stream, each within a time limit.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace korvelux::live::test {

// A GET of a stream on a connection of its own, read as the bytes come.
class StreamReader {
  public:
    StreamReader(int port, const std::string &path, const std::string &authorization = {});
    ~StreamReader();
    StreamReader(const StreamReader &) = delete;
    StreamReader &operator=(const StreamReader &) = delete;

    // The status line and headers; empty when none came in time.
    std::optional<std::string> head(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // The next JPEG of an MJPEG stream, or the data line of the next event of this type of an event stream (a
    // frame's metrics are "message", the camera's status "status").
    std::optional<std::string> nextJpeg(std::chrono::milliseconds limit = std::chrono::seconds(10));
    std::optional<std::string> nextEvent(std::chrono::milliseconds limit = std::chrono::seconds(10),
                                         const std::string &type = "message");
    // True when the server ended the stream within the limit.
    bool endsWithin(std::chrono::milliseconds limit);

  private:
    bool fill(std::chrono::steady_clock::time_point end);
    void unchunk();
    int fd_ = -1;
    std::string buffer_; // as received
    std::string body_;   // the answer's body, its chunk framing taken out
    bool headRead_ = false;
};

// The width and height a JPEG declares, and whether it decodes whole; nothing when it is not a JPEG.
struct JpegSize {
    int width = 0, height = 0;
    bool colour = false;
};
std::optional<JpegSize> decodeJpeg(const std::string &jpeg);

} // namespace korvelux::live::test
