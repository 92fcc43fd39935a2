// http_exchange.h: one HTTP request as the embedded server hands it over, and the answer given back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvelux::http {

struct Request {
    std::string method;                                       // as sent: GET, PUT, HEAD, ...
    std::string path;                                         // percent-decoded, without the query
    std::string query;                                        // the raw text after '?', still encoded
    std::vector<std::pair<std::string, std::string>> headers; // names in lower case
    std::string body;
    std::string peer; // the client's address, numeric

    // The first header of that name (any case); empty when absent.
    std::string header(std::string_view name) const;
};

// An answer produced while it is sent: a live image stream (multipart MJPEG) or Server-Sent Events. read() runs on
// the server's event thread and must not block: it copies what is ready and returns the byte count, returns 0
// when nothing is ready (the connection then waits, costing no thread, until wake() is called), or -1 at the end.
class ResponseStream {
  public:
    virtual ~ResponseStream() = default;
    virtual long read(char *buffer, std::size_t capacity) = 0;
    // The answer's length when known in advance (sent as Content-Length); otherwise it is sent chunked.
    virtual std::optional<std::uint64_t> size() const { return std::nullopt; }

    // From any thread, when new data is ready. Set up by the server before the first read().
    void wake() const {
        if (waker_) waker_();
    }
    void setWaker(std::function<void()> waker) { waker_ = std::move(waker); }

  private:
    std::function<void()> waker_;
};

struct Response {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // When set, the body is ignored and the answer is sent as the stream produces it.
    std::shared_ptr<ResponseStream> stream;
    // A live stream (images, events) that lasts as long as the client watches counts against the server's cap
    // on streams; a finite answer made while it is sent (a large image) does not.
    bool live = true;
    // Close the connection after this answer (a refusal whose request body was not read).
    bool close = false;

    static Response text(int status, std::string message) {
        Response r;
        r.status = status;
        r.body = std::move(message) + "\n";
        return r;
    }
};

} // namespace korvelux::http
