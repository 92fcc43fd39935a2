// live_client.cpp: a blocking socket read with poll() deadlines, parsing just enough of multipart and event streams.
#include "live_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <turbojpeg.h>

#include <vector>

namespace korvelux::live::test {

// Connects and sends the request but reads nothing. A failure does not throw: it leaves fd_ at -1,
// on which fill() returns false, so the caller sees it as an empty result from head(), nextJpeg()
// or nextEvent().
StreamReader::StreamReader(int port, const std::string &path, const std::string &authorization) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd_);
        fd_ = -1;
        return;
    }
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!authorization.empty()) request += "Authorization: " + authorization + "\r\n";
    request += "\r\n";
    // MSG_NOSIGNAL turns a connection the server has already closed into an error here instead of
    // a SIGPIPE that would end the test process.
    if (send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        close(fd_);
        fd_ = -1;
    }
}

StreamReader::~StreamReader() {
    if (fd_ >= 0) close(fd_);
}

// Appends what a single recv gives to buffer_; false on time-out, error or the end of the stream
// alike. Callers pass a fixed end time, so repeated calls share one limit.
bool StreamReader::fill(std::chrono::steady_clock::time_point end) {
    if (fd_ < 0) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    // Less than a millisecond rounds down to 0 and counts as time-out. A negative value must not
    // reach poll, which would then wait without limit.
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[65536];
    const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
}

std::optional<std::string> StreamReader::head(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::size_t at;
    while ((at = buffer_.find("\r\n\r\n")) == std::string::npos)
        if (!fill(end)) return std::nullopt;
    std::string text = buffer_.substr(0, at + 4);
    // Only the headers go; body bytes that came in the same read stay in buffer_ for unchunk().
    buffer_.erase(0, at + 4);
    headRead_ = true;
    return text;
}

// The answer's body is sent chunked (its length is not known ahead): whole chunks move from the raw bytes to the body.
void StreamReader::unchunk() {
    for (;;) {
        const std::size_t line = buffer_.find("\r\n");
        if (line == std::string::npos) return;
        const std::size_t size = std::stoul(buffer_.substr(0, line), nullptr, 16);
        // For "5\r\nhello\r\n", line is 1 and size 5, so 1 + 2 + 5 + 2 = 10 bytes must be there;
        // with fewer, the chunk stays in buffer_ until a later fill() completes it.
        if (buffer_.size() < line + 2 + size + 2) return;
        body_.append(buffer_, line + 2, size);
        buffer_.erase(0, line + 2 + size + 2);
    }
}

std::optional<std::string> StreamReader::nextJpeg(std::chrono::milliseconds limit) {
    // Fixed before the headers are read, so the time they take counts against the same limit.
    const auto end = std::chrono::steady_clock::now() + limit;
    if (!headRead_ && !head(limit)) return std::nullopt;
    for (;;) {
        unchunk();
        const std::size_t length = body_.find("Content-Length: ");
        const std::size_t start = body_.find("\r\n\r\n");
        if (length != std::string::npos && start != std::string::npos) {
            const std::size_t size = std::stoul(body_.substr(length + 16));
            // The 4 is the blank line ending the part's headers, the 2 the line break after the
            // image. Erasing through both leaves body_ at the next part, whose headers the next
            // call must find first.
            if (body_.size() >= start + 4 + size + 2) {
                std::string jpeg = body_.substr(start + 4, size);
                body_.erase(0, start + 4 + size + 2);
                return jpeg;
            }
        }
        if (!fill(end)) return std::nullopt;
    }
}

// Events of other types that come first are taken out of body_ and dropped, so one reader cannot
// go back for them under another type.
std::optional<std::string> StreamReader::nextEvent(std::chrono::milliseconds limit, const std::string &type) {
    const auto end = std::chrono::steady_clock::now() + limit;
    if (!headRead_ && !head(limit)) return std::nullopt;
    for (;;) {
        unchunk();
        const std::size_t stop = body_.find("\n\n");
        if (stop != std::string::npos) {
            const std::string event = body_.substr(0, stop);
            body_.erase(0, stop + 2);
            // An event without a type line is a message.
            const std::size_t named = event.find("event: ");
            // In "event: status\ndata: ..." the name starts at 7 and the line ends at 13, which
            // leaves 13 - 0 - 7 = 6 characters, "status".
            const std::string eventType =
                named == std::string::npos ? "message" : event.substr(named + 7, event.find('\n', named) - named - 7);
            const std::size_t data = event.find("data: ");
            if (data != std::string::npos && eventType == type) return event.substr(data + 6);
            continue;
        }
        if (!fill(end)) return std::nullopt;
    }
}

// Bytes that arrive meanwhile are thrown away without passing through buffer_, so nothing can be
// parsed from this reader afterwards. A receive error counts as an end too.
bool StreamReader::endsWithin(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd_, POLLIN, 0};
        // Waits in slices of 50 ms, so the limit is overrun by about one slice at most.
        if (poll(&p, 1, 50) > 0) {
            char chunk[65536];
            if (recv(fd_, chunk, sizeof chunk, 0) <= 0) return true;
        }
    }
    return false;
}

std::optional<JpegSize> decodeJpeg(const std::string &jpeg) {
    tjhandle decoder = tjInitDecompress();
    const auto *data = reinterpret_cast<const unsigned char *>(jpeg.data());
    JpegSize size;
    int subsampling = 0, colourspace = 0;
    std::optional<JpegSize> result;
    if (tjDecompressHeader3(decoder, data, jpeg.size(), &size.width, &size.height, &subsampling, &colourspace) == 0) {
        size.colour = colourspace != TJCS_GRAY;
        std::vector<unsigned char> pixels(static_cast<std::size_t>(size.width) * size.height * 3);
        // A readable header is not enough: result is set only once the pixels decode too. The
        // pitch of 0 means rows packed at width * 3 bytes, which is how pixels was sized.
        if (tjDecompress2(decoder, data, jpeg.size(), pixels.data(), size.width, 0, size.height, TJPF_RGB, 0) == 0)
            result = size;
    }
    tjDestroy(decoder);
    return result;
}

} // namespace korvelux::live::test
