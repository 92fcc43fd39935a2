// http_test_client.h: a small HTTP/1.1 client over a loopback socket: kept-open requests, and raw bytes for the
// tests of slow, pipelined and oversized requests.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvelux::alpaca::test {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpResult {
    int status = 0;
    Headers headers;
    std::string body;
    std::string get_header_value(const std::string &name) const; // empty when absent; any case
};
using Result = std::optional<HttpResult>;

// One TCP connection to 127.0.0.1, bytes in and answers out.
class RawConnection {
  public:
    // Connects (bounded by a few seconds); isOpen() tells whether it worked. source: a loopback address to
    // connect from (127.0.0.x), so one test can be many clients.
    explicit RawConnection(int port, const std::string &source = {});
    ~RawConnection();
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    bool isOpen() const { return fd_ >= 0; }
    bool send(const std::string &bytes);
    // The next answer, or nothing when the connection ends or limit passes first.
    Result read(std::chrono::milliseconds limit = std::chrono::seconds(30));
    // True when the server closed the connection within limit (nothing more to read).
    bool closedWithin(std::chrono::milliseconds limit);
    void close();

  private:
    bool fill(std::chrono::steady_clock::time_point end); // reads more into buffer_; false on end or time-out
    int fd_ = -1;
    std::string buffer_;
};

// Requests one after another on a kept-open connection, opened again when the server closed it.
class HttpTestClient {
  public:
    HttpTestClient(int port) : port_(port) {}
    void set_basic_auth(const std::string &user, const std::string &password);
    Result Get(const std::string &path, const Headers &headers = {});
    Result Put(const std::string &path, const Headers &headers, const std::string &body, const std::string &type);
    Result Put(const std::string &path, const std::string &body, const std::string &type) {
        return Put(path, {}, body, type);
    }
    Result Post(const std::string &path, const Headers &headers, const std::string &body, const std::string &type);
    Result Delete(const std::string &path, const Headers &headers = {});
    Result send(const std::string &method, const std::string &path, const Headers &headers, const std::string &body,
                const std::string &type);

  private:
    int port_;
    std::string authorization_;
    std::optional<RawConnection> connection_;
};

// "METHOD path HTTP/1.1" with Host, the headers, and a Content-Length body when there is one.
std::string requestText(const std::string &method, const std::string &path, const Headers &headers = {},
                        const std::string &body = {});

std::string encodeBase64(const std::string &text);

} // namespace korvelux::alpaca::test
