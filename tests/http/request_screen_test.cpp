// request_screen_test.cpp: Host headers taken apart, the names a server answers to, and the screen's order.
#include "http/request_screen.h"

#include <gtest/gtest.h>

namespace korvelux::http {
namespace {

// Follows a request through the screen's checks: the host is taken out of its header, looked up
// among the allowed names, and then the whole screen is run. The last test starts with a request
// that fails on every count and mends one fault at a time, so each status shows which check comes
// next.
TEST(HostAllowList, TakesTheHostPartOfAHostHeader) {
    const struct {
        const char *header;
        const char *host;
    } cases[] = {
        {"localhost", "localhost"},
        {"LocalHost:8080", "localhost"},
        {"[::1]:8080", "::1"},
        {"[::1]", "::1"},
        {"example.org.", "example.org"},
        {" 10.0.0.2:80 ", "10.0.0.2"},
        {"::1", ""},
        {"[::1", ""},
        {"[::1]x", ""},
        {"host:port", ""},
        {"", ""},
    };
    // An empty result stands for a header that cannot be parsed, such as ::1 without brackets,
    // where a port could not be told from the address.
    for (const auto &c : cases)
        EXPECT_EQ(hostOf(c.header), c.host) << c.header;
}

TEST(HostAllowList, AllowsTheGivenNamesAndLoopbackOnly) {
    const HostAllowList list({"Telescope.Example", "[fe80::1]", "192.168.1.5"});
    for (const char *yes : {"telescope.example", "TELESCOPE.EXAMPLE:8080", "[fe80::1]:80", "192.168.1.5:8080",
                            "127.0.0.1:1", "127.200.0.9"})
        EXPECT_TRUE(list.allows(yes)) << yes;
    for (const char *no :
         {"evil.example", "telescope.example.evil.example", "192.168.1.50", "localhost", "", "[::2]", "128.0.0.1"})
        EXPECT_FALSE(list.allows(no)) << no;
    const HostAllowList machine = HostAllowList::forThisMachine({});
    for (const char *yes : {"localhost:8080", "[::1]:8080", "127.0.0.1"})
        EXPECT_TRUE(machine.allows(yes)) << yes;
    EXPECT_FALSE(machine.allows("evil.example:8080"));
}

TEST(RequestScreen, NameThenCredentialsThenEncoding) {
    RequestScreen screen;
    screen.hosts = HostAllowList({"camera.example"});
    screen.auth = BasicAuth("u", "p");
    screen.realm = "here";
    Request request;
    request.headers = {{"host", "evil.example"}, {"content-encoding", "gzip"}};
    auto refusal = screen(request);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->status, 421);
    EXPECT_TRUE(refusal->close);
    request.headers[0].second = "camera.example";
    refusal = screen(request);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->status, 401);
    ASSERT_EQ(refusal->headers.size(), 1u);
    EXPECT_EQ(refusal->headers[0].second, "Basic realm=\"here\", charset=\"UTF-8\"");
    // Appended last, so content-encoding keeps index 1 for the change below.
    request.headers.emplace_back("authorization", "Basic dTpw"); // u:p
    refusal = screen(request);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->status, 415);
    request.headers[1].second = "identity";
    EXPECT_FALSE(screen(request));
    // Nothing asked for: everything passes.
    EXPECT_FALSE(RequestScreen{}(Request{}));
}

} // namespace
} // namespace korvelux::http
