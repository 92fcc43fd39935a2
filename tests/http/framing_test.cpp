// framing_test.cpp: requests whose end a proxy and this server could see differently are answered 400 and their
// connection closed, so the bytes behind them are never served as a request of their own.
#include "fixtures/http_test_client.h"
#include "http_test_server.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace korvelux::http {
namespace {

using test::RawConnection;
using namespace std::chrono_literals;

// What a proxy in front might not see as a request.
const std::string HIDDEN = "GET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n";

// Sends raw requests to an echo server, each with a second request directly behind it on the same
// connection. If the end of the first is ambiguous, the answer must be 400 and the connection must
// close with the second unanswered. If it is well framed, both must be answered in order, which
// shows that the server found exactly where the first one ended.
TEST(Framing, AmbiguousRequestsAreRefusedAndTheConnectionClosed) {
    // Writing to a socket the other end has closed raises SIGPIPE, which by default would end the
    // whole test program.
    std::signal(SIGPIPE, SIG_IGN);
    test::EchoServer echo;
    const struct {
        const char *what;
        // The first case shows the danger: by a length of 5 the body is "hello" and HIDDEN is the
        // next request, but by 40 the body is "hello" and the 35 bytes of HIDDEN together.
        std::string request;
    } refused[] = {
        {"two different Content-Lengths",
         "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nContent-Length: 40\r\n\r\nhello" + HIDDEN},
        {"two equal Content-Lengths",
         "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nhello" + HIDDEN},
        {"a list of Content-Lengths", "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 5, 5\r\n\r\nhello" + HIDDEN},
        {"a signed Content-Length", "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: +5\r\n\r\nhello" + HIDDEN},
        {"Content-Length and chunked",
         "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + HIDDEN},
        {"chunked and Content-Length",
         "POST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Length: 40\r\n\r\n0\r\n\r\n" + HIDDEN},
        {"an unknown transfer coding", "POST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n" + HIDDEN},
        {"a coding before chunked",
         "POST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n" + HIDDEN},
        {"a misspelt chunked", "POST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: xchunked\r\n\r\n0\r\n\r\n" + HIDDEN},
        {"two Transfer-Encodings",
         "POST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" +
             HIDDEN},
        {"HTTP/1.1 without Host", "GET /a HTTP/1.1\r\n\r\n" + HIDDEN},
        {"two Hosts", "GET /a HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n" + HIDDEN},
        {"an encoded slash", "GET /api%2Fv1 HTTP/1.1\r\nHost: x\r\n\r\n" + HIDDEN},
        {"an encoded slash in lower case", "GET /api%2fv1 HTTP/1.1\r\nHost: x\r\n\r\n" + HIDDEN},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.what);
        // A new connection for each case, as a refusal closes the one it came on.
        RawConnection connection(echo.port);
        ASSERT_TRUE(connection.send(c.request));
        const test::Result answer = connection.read(10s);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 400);
        EXPECT_FALSE(connection.read(10s)) << "the bytes behind it were served";
        // Asked separately, since a missing second answer alone does not show that the server hung
        // up.
        EXPECT_TRUE(connection.closedWithin(10s));
    }
    // What is well framed is served, the request behind it too.
    const struct {
        const char *what;
        std::string request;
        // The echo handler answers with the decoded path, so %20 comes back as a space.
        std::string body;
    } served[] = {
        {"a Content-Length", "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", "path /a\n"},
        {"chunked", "POST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         "path /a\n"},
        {"Chunked in capitals", "POST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: CHUNKED\r\n\r\n0\r\n\r\n",
         "path /a\n"},
        {"HTTP/1.0 without Host", "GET /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", "path /a\n"},
        {"an encoded character", "GET /a%20b HTTP/1.1\r\nHost: x\r\n\r\n", "path /a b\n"},
    };
    for (const auto &c : served) {
        SCOPED_TRACE(c.what);
        RawConnection connection(echo.port);
        // HTTP/1.0 closes after an answer by default, so its case asks for keep-alive; without
        // that, HIDDEN would get no answer.
        ASSERT_TRUE(connection.send(c.request + HIDDEN));
        const test::Result answer = connection.read(10s);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->body, c.body);
        // This answer comes only if the body was consumed to its last byte: a byte too few or too
        // many would spoil the next request line.
        const test::Result next = connection.read(10s);
        ASSERT_TRUE(next);
        EXPECT_EQ(next->body, "path /smuggled\n");
    }
}

} // namespace
} // namespace korvelux::http
