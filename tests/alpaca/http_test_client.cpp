// http_test_client.cpp: sockets, the request text and the answer parser (Content-Length and chunked bodies).
#include "http_test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <strings.h>

namespace korvelux::alpaca::test {

namespace {

using Clock = std::chrono::steady_clock;

// Turns a fixed deadline into a poll() timeout, so several waits in a row share one limit instead
// of each starting it afresh.
int remainingMs(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    // A passed deadline must become 0: poll() takes a negative timeout as "wait for ever". With 0
    // it still reports bytes that have already arrived.
    return left < 0 ? 0 : static_cast<int>(left);
}

} // namespace

// Headers keep their order of arrival and the first match wins. A header sent with an empty value
// gives the same result as an absent one.
std::string HttpResult::get_header_value(const std::string &name) const {
    for (const auto &[key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    return {};
}

// Packs up to three bytes into 24 bits and writes them as four 6-bit letters, with '=' for each
// missing byte: "Ma" gives the values 19, 22 and 4, so "TWE=".
std::string encodeBase64(const std::string &text) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 3) {
        // The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended over the
        // bits of its neighbours.
        unsigned v = static_cast<unsigned char>(text[i]) << 16;
        if (i + 1 < text.size()) v |= static_cast<unsigned char>(text[i + 1]) << 8;
        if (i + 2 < text.size()) v |= static_cast<unsigned char>(text[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < text.size() ? alphabet[(v >> 6) & 63] : '=';
        out += i + 2 < text.size() ? alphabet[v & 63] : '=';
    }
    return out;
}

std::string requestText(const std::string &method, const std::string &path, const Headers &headers,
                        const std::string &body) {
    std::string text = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto &[name, value] : headers)
        text += name + ": " + value + "\r\n";
    // PUT and POST state their length even when it is 0, so the server can tell an empty body from
    // one still to come.
    if (!body.empty() || method == "PUT" || method == "POST")
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

// Any failing step that is checked leaves fd_ at -1, which isOpen() reports; nothing is thrown.
RawConnection::RawConnection(int port, const std::string &source) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    if (!source.empty()) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        inet_pton(AF_INET, source.c_str(), &from.sin_addr);
        // The source port stays 0, so the system picks a free one and several connections can
        // share a source address.
        if (bind(fd_, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0) {
            close();
            return;
        }
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval limit{5, 0};
    // Set before connect() because on Linux the send timeout bounds connecting as well as later
    // sends.
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (connect(fd_, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) close();
}

RawConnection::~RawConnection() { close(); }

// Setting fd_ to -1 makes a second call, such as the destructor's, harmless: the old number may by
// then belong to another descriptor.
void RawConnection::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// The kernel may take only part of the bytes, so this loops until all are handed over. After
// false, part of them may already have gone out.
bool RawConnection::send(const std::string &bytes) {
    std::size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a connection the peer has closed into an error return;
        // otherwise SIGPIPE could end the test process.
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return fd_ >= 0;
}

// Appends whatever one recv() yields, so callers loop until they have enough. On failure fd_ stays
// open and the bytes gathered so far stay in buffer_.
bool RawConnection::fill(Clock::time_point end) {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, remainingMs(end)) <= 0) return false;
    char chunk[65536];
    const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
}

// Bytes that arrive meanwhile are thrown away and buffer_ is not consulted, so answers still
// wanted must be read first. A reset counts as closed too, and this side's descriptor stays open.
bool RawConnection::closedWithin(std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (fd_ < 0) return true;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, remainingMs(end)) <= 0) return false;
        char chunk[4096];
        const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return true;
    }
    return false;
}

// Takes exactly one answer off the front of buffer_. Bytes beyond it stay for the next call, which
// is how pipelined answers come out one by one. The limit covers the whole answer, not each wait.
Result RawConnection::read(std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    std::size_t headEnd;
    while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos)
        if (!fill(end)) return std::nullopt;
    HttpResult result;
    const std::string head = buffer_.substr(0, headEnd);
    buffer_.erase(0, headEnd + 4);
    std::size_t lineEnd = head.find("\r\n");
    const std::string statusLine = head.substr(0, lineEnd);
    const std::size_t space = statusLine.find(' ');
    if (space == std::string::npos) return std::nullopt;
    // The number follows the first space: "HTTP/1.1 200 OK" gives 200, as atoi stops at the next
    // space.
    result.status = std::atoi(statusLine.c_str() + space + 1);
    // lineEnd is the end of the line last handled. The head was cut before its blank line, so the
    // last header has no line end and npos finishes the loop.
    while (lineEnd != std::string::npos) {
        const std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::size_t valueStart = colon + 1;
        while (valueStart < line.size() && line[valueStart] == ' ')
            ++valueStart;
        result.headers.emplace_back(line.substr(0, colon), line.substr(valueStart));
    }
    // An interim 100 has a head and no body, and the real answer follows it. That one is read in
    // the time left.
    if (result.status == 100) return read(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
    const std::string length = result.get_header_value("Content-Length");
    if (strcasecmp(result.get_header_value("Transfer-Encoding").c_str(), "chunked") == 0) {
        // Each chunk is a hex size line, the data and a line end. "5\r\nhello\r\n" has sizeEnd 1,
        // so 1 + 2 + 5 + 2 = 10 bytes must be buffered before it is cut out.
        for (;;) {
            std::size_t sizeEnd;
            while ((sizeEnd = buffer_.find("\r\n")) == std::string::npos)
                if (!fill(end)) return std::nullopt;
            // strtoul stops at the first character that is no hex digit, here the line end or a
            // chunk extension.
            const std::size_t size = std::strtoul(buffer_.c_str(), nullptr, 16);
            while (buffer_.size() < sizeEnd + 2 + size + 2)
                if (!fill(end)) return std::nullopt;
            result.body += buffer_.substr(sizeEnd + 2, size);
            buffer_.erase(0, sizeEnd + 2 + size + 2);
            // Tested after the erase so that the closing "0\r\n\r\n" is consumed as well and
            // cannot be taken for the start of the next answer.
            if (size == 0) break;
        }
    } else if (!length.empty()) {
        const std::size_t size = std::strtoul(length.c_str(), nullptr, 10);
        while (buffer_.size() < size)
            if (!fill(end)) return std::nullopt;
        result.body = buffer_.substr(0, size);
        buffer_.erase(0, size);
    }
    // With neither a chunked body nor a Content-Length, the body stays empty and any bytes after
    // the head remain buffered.
    return result;
}

void HttpTestClient::set_basic_auth(const std::string &user, const std::string &password) {
    authorization_ = "Basic " + encodeBase64(user + ":" + password);
}

Result HttpTestClient::Get(const std::string &path, const Headers &headers) {
    return send("GET", path, headers, {}, {});
}
Result HttpTestClient::Put(const std::string &path, const Headers &headers, const std::string &body,
                           const std::string &type) {
    return send("PUT", path, headers, body, type);
}
Result HttpTestClient::Post(const std::string &path, const Headers &headers, const std::string &body,
                            const std::string &type) {
    return send("POST", path, headers, body, type);
}
Result HttpTestClient::Delete(const std::string &path, const Headers &headers) {
    return send("DELETE", path, headers, {}, {});
}

// Get, Put, Post and Delete all end here. An empty type adds no Content-Type header.
Result HttpTestClient::send(const std::string &method, const std::string &path, const Headers &headers,
                            const std::string &body, const std::string &type) {
    Headers all = headers;
    if (!authorization_.empty()) all.emplace_back("Authorization", authorization_);
    if (!type.empty()) all.emplace_back("Content-Type", type);
    const std::string text = requestText(method, path, all, body);
    // A kept-open connection the server has since closed fails at once: then once more on a new one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // isOpen() knows only this side's descriptor, so a close by the server first shows as a
        // failed send or read below.
        if (!connection_ || !connection_->isOpen()) connection_.emplace(port_);
        if (!connection_->send(text)) {
            connection_.reset();
            continue;
        }
        Result answer = connection_->read(std::chrono::seconds(60));
        if (!answer) {
            // The connection is dropped after a time-out too, or a late answer would be read as
            // the next request's. The retry means a request can be sent twice.
            connection_.reset();
            continue;
        }
        // Dropping it now saves the next request a failed first attempt.
        if (strcasecmp(answer->get_header_value("Connection").c_str(), "close") == 0) connection_.reset();
        return answer;
    }
    return std::nullopt;
}

} // namespace korvelux::alpaca::test
