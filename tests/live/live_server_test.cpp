// live_server_test.cpp: the live view's endpoints over loopback, on the simulated camera in this process: the page,
// the images, the streams, the metrics, the settings and their refusals, authentication and the cap on viewers.
#include "live_fixture.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace korvelux::live {
namespace {

using namespace std::chrono_literals;
using http::test::HttpTestClient;
using nlohmann::json;

// The tests drive a LiveServer over real loopback connections: HttpTestClient for ordinary
// requests, StreamReader for streams that do not end, and RawConnection where the Host header must
// be exactly as written. A posted setting is first answered with a status, and its effect is then
// awaited in the published metrics, because a frame made under the old settings may still be the
// newest one. Tests that need a viewer cap, a password or extra host names start a second
// LiveServer on the same loop_ and feed_. Each of those binds to port 0, uses the port that bind
// returns, and calls start before the first request.
TEST_F(Live, ThePageAndItsFilesAreServedFromTheProgram) {
    HttpTestClient client(port_);
    const auto page = client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page->body.find("<script src=\"/live.js\""), std::string::npos);
    // A substring search, so the policy may carry further directives beside this one.
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'self'"), std::string::npos);
    // Nothing loaded from elsewhere: no absolute URL in the page, its script or its style.
    for (const char *path : {"/", "/live.js", "/live.css"}) {
        const auto r = client.Get(path);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200) << path;
        EXPECT_EQ(r->body.find("http://"), std::string::npos) << path;
        EXPECT_EQ(r->body.find("https://"), std::string::npos) << path;
    }
    EXPECT_EQ(client.Get("/live.js")->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_EQ(client.Get("/nothing")->status, 404);
    // A path that climbs out of the root is answered like any unknown name.
    EXPECT_EQ(client.Get("/../etc/passwd")->status, 404);
    // These paths exist but not for these methods, so the answer is 405 and not 404.
    EXPECT_EQ(client.Delete("/settings")->status, 405);
    EXPECT_EQ(client.Put("/frame.jpg", "x", "text/plain")->status, 405);
}

// The cases run in order on one server and each posts only some of the settings, so the rest carry
// over. The last case names no binning and relies on the 1 set by the case before it; reordering
// the cases can break it.
TEST_F(Live, TheFrameIsAJpegOfTheImageSizeForEachBinningAndColour) {
    // width and height are those of the decoded JPEG, while windowWidth is what the metrics
    // report. The two differ when binning: a window of 640 at binning 2 stays 640 in the metrics
    // and gives an image 320 wide.
    struct Case {
        const char *settings;
        int width, height;
        bool colour;
        int binning, windowWidth;
    };
    // The colour image has a layout of its own, so its expected size is taken from the client
    // library for the same window instead of being assumed to be 640 by 480.
    const client::ColourImage colour = client::colourLayoutOf(client::geometryOf({704, 528, 640, 480}, 1));
    const Case cases[] = {
        {R"({"binning": 1, "colour": false})", 640, 480, false, 1, 640},
        {R"({"binning": 2, "colour": false})", 320, 240, false, 2, 640},
        {R"({"binning": 1, "colour": true})", static_cast<int>(colour.width), static_cast<int>(colour.height), true, 1,
         640},
        {R"({"colour": false, "window": {"x": 0, "y": 0, "width": 2048, "height": 1536}})", 2048, 1536, false, 1, 2048},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.settings);
        // A 200 says only that the settings were accepted. The image is not fetched until the
        // metrics show colour, binning and window width of this case together.
        ASSERT_EQ(post(c.settings).first, 200);
        // A frame of the new settings, as the feed shows it: its metrics and its JPEG are published together.
        ASSERT_FALSE(waitForFrame([&](const json &m) {
                         return m["colour"] == c.colour && m["binning"] == c.binning &&
                                m["window"]["width"] == c.windowWidth;
                     }).is_null());
        HttpTestClient client(port_);
        const auto r = client.Get("/frame.jpg");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->get_header_value("Content-Type"), "image/jpeg");
        // The size and colour are read from the image data itself, so a frame that disagrees with
        // its published metrics fails here.
        const auto size = test::decodeJpeg(r->body);
        ASSERT_TRUE(size);
        EXPECT_EQ(size->width, c.width);
        EXPECT_EQ(size->height, c.height);
        EXPECT_EQ(size->colour, c.colour);
    }
}

TEST_F(Live, MetricsCarryEveryFieldAndNoMeasureAsNull) {
    // Waiting for an exposure of 5 ms makes sure that the metrics examined belong to a real frame;
    // a wait that ran out would fail the is_object check.
    const json m = waitForFrame([](const json &m) { return m["exposure_ms"] == 5; });
    ASSERT_TRUE(m.is_object());
    for (const char *field : {"sequence", "exposure_ms", "gain", "binning", "window", "hfr", "fwhm", "stars", "peak",
                              "saturated_percent", "histogram", "fps", "brightest", "width", "height"})
        EXPECT_TRUE(m.contains(field)) << field;
    EXPECT_EQ(m["gain"], json::array({30, 30, 30}));
    EXPECT_EQ(m["binning"], 1);
    EXPECT_EQ(m["window"], json({{"x", 704}, {"y", 528}, {"width", 640}, {"height", 480}}));
    ASSERT_TRUE(m["histogram"].is_array());
    ASSERT_EQ(m["histogram"].size(), 256u);
    // Every pixel of the 640 by 480 window must fall in exactly one of the 256 bins, so the counts
    // add up to 307200. A skipped or doubly counted pixel changes the sum.
    std::uint64_t pixels = 0;
    for (const auto &count : m["histogram"])
        pixels += count.get<std::uint64_t>();
    EXPECT_EQ(pixels, 640u * 480u);
    // A measure that could not be made is null, never a NaN that JSON cannot carry.
    for (const char *field : {"hfr", "fwhm"})
        EXPECT_TRUE(m[field].is_null() || m[field].is_number()) << field;
    // The peak is on the same 8-bit scale as the histogram, whose last bin is 255.
    EXPECT_LE(m["peak"].get<int>(), 255);
}

// Both streams stay open to the end of the test, so the stalled one is present during every read
// and wait of the other.
TEST_F(Live, TheMjpegStreamSendsNewFramesAndAViewerThatStallsHoldsNothingBack) {
    test::StreamReader stalled(port_, "/stream.mjpg"); // never read past its head
    ASSERT_TRUE(stalled.head());
    test::StreamReader viewer(port_, "/stream.mjpg");
    const auto head = viewer.head();
    ASSERT_TRUE(head);
    EXPECT_NE(head->find("multipart/x-mixed-replace; boundary=korvelux-frame"), std::string::npos);
    // The starting point for the wait further down, which needs a sequence more than 20 higher:
    // from 10 here, the first frame to satisfy it is 31.
    const json before = getJson("/metrics");
    std::string previous;
    for (int i = 0; i < 4; ++i) {
        const auto jpeg = viewer.nextJpeg();
        ASSERT_TRUE(jpeg) << i;
        const auto size = test::decodeJpeg(*jpeg);
        ASSERT_TRUE(size);
        EXPECT_EQ(size->width, 640);
        // Only neighbouring images are compared, byte for byte. This catches a stream that sends
        // the same frame again instead of waiting for a new one.
        EXPECT_NE(*jpeg, previous) << "frame " << i << " repeats the one before";
        previous = *jpeg;
    }
    // The stalled viewer's socket fills; frames still come for the others.
    const json after = waitForFrame([&](const json &m) { return m["sequence"] > before["sequence"].get<int>() + 20; });
    EXPECT_FALSE(after.is_null());
    // The good viewer must still receive images after the stalled one has been left unread for
    // those 20 frames.
    EXPECT_TRUE(viewer.nextJpeg());
}

TEST_F(Live, EventsCarryTheMetricsOfEachFrameInOrder) {
    test::StreamReader events(port_, "/events");
    const auto head = events.head();
    ASSERT_TRUE(head);
    EXPECT_NE(head->find("text/event-stream"), std::string::npos);
    // Starting from 0 requires the first event to have a sequence of at least 1.
    std::uint64_t last = 0;
    for (int i = 0; i < 3; ++i) {
        const auto data = events.nextEvent();
        ASSERT_TRUE(data) << i;
        // With exceptions turned off, malformed text gives a discarded value, which the next check
        // reports together with the text received.
        const json m = json::parse(*data, nullptr, false);
        ASSERT_TRUE(m.is_object()) << *data;
        // The sequence must rise but may skip: 4, 5, 8 passes, while a repeat or a step back
        // fails.
        EXPECT_GT(m["sequence"].get<std::uint64_t>(), last);
        last = m["sequence"];
        EXPECT_EQ(m["histogram"].size(), 256u);
    }
}

TEST_F(Live, ASettingsChangeShowsInTheNextFrames) {
    const auto [status, answer] = post(R"({"exposure_ms": 7, "gain": [20, 25, 30]})");
    ASSERT_EQ(status, 200);
    EXPECT_EQ(answer["exposure_ms"], 7);
    // The answer to a change is the whole set of settings now in force, the same as a separate
    // read gives.
    EXPECT_EQ(getJson("/settings"), answer);
    const json m = waitForFrame([](const json &m) { return m["exposure_ms"] == 7; });
    ASSERT_FALSE(m.is_null());
    // The wait looked only at the exposure. Finding the new gains in that same frame shows that
    // the two were applied together, not one frame apart.
    EXPECT_EQ(m["gain"], json::array({20, 25, 30}));
    // Once a frame has the new exposure, every later one has it too.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(getJson("/metrics")["exposure_ms"], 7);
}

TEST_F(Live, ABadSettingIsRefusedWith400AndChangesNothing) {
    const json before = getJson("/settings");
    // The bodies cover values of the wrong kind or range, text that is not JSON, JSON that is not
    // an object, and an unknown key. NaN is not valid JSON, 1e999 is beyond a double, and the
    // window from 2000 with a width of 100 ends at 2100, past the 2048 columns.
    for (const char *body : {R"({"exposure_ms": 2.5})", R"({"exposure_ms": NaN})", R"({"exposure_ms": 1e999})",
                             R"({"gain": 101})", R"({"binning": 4})", R"({"exposure_ms": 50, "binning": 3})",
                             R"({"window": {"x": 2000, "y": 0, "width": 100, "height": 100}})", "not json", "[]",
                             R"({"exposure_ms": -5})", R"({"unknown": 1})"}) {
        SCOPED_TRACE(body);
        const auto [status, answer] = post(body);
        EXPECT_EQ(status, 400);
        ASSERT_TRUE(answer.is_object());
        EXPECT_FALSE(answer["error"].get<std::string>().empty());
        // Compared after each body, so a half-applied change is caught: in the body with exposure
        // 50 and binning 3, the exposure alone would be valid.
        EXPECT_EQ(getJson("/settings"), before);
    }
    // A body past the limit is refused before it is read.
    HttpTestClient client(port_);
    // The padding is white space inside an otherwise valid object, so its length is the only
    // reason to refuse it.
    const std::string huge = "{\"exposure_ms\": 5" + std::string(MAX_SETTINGS_BYTES, ' ') + "}";
    const auto r = client.Post("/settings", {}, huge, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 413);
    EXPECT_EQ(getJson("/settings"), before);
}

TEST_F(Live, SettingsFromAnotherSiteOrNotAsJsonAreRefused) {
    const json before = getJson("/settings");
    HttpTestClient client(port_);
    const std::string change = R"({"exposure_ms": 9})";
    // What a form or a plain cross-site fetch can send without asking first.
    for (const char *type : {"text/plain", "application/x-www-form-urlencoded", "multipart/form-data; boundary=x", ""})
        EXPECT_EQ(client.Post("/settings", {}, change, type)->status, 415) << type;
    // The content type is the accepted one here, so the 403 comes from the Origin alone.
    EXPECT_EQ(client.Post("/settings", {{"Origin", "http://elsewhere.example"}}, change, "application/json")->status,
              403);
    EXPECT_EQ(getJson("/settings"), before);
    // The page's own origin (the host it asked, as the test client names it) is welcome.
    const std::string own = "http://127.0.0.1";
    // The same body now succeeds, which shows that the refusals above were not about its content.
    // A charset parameter after the media type is accepted.
    EXPECT_EQ(client.Post("/settings", {{"Origin", own}}, change, "application/json; charset=utf-8")->status, 200);
}

TEST_F(Live, TheViewerCapRefusesOneStreamMoreAndFreesItsPlaceWhenOneCloses) {
    ServerOptions options;
    options.maxViewers = 2;
    LiveServer capped(*loop_, feed_, options);
    const int port = capped.bind("127.0.0.1", 0);
    capped.start();
    // Held by pointer so that this one stream can be closed in the middle of the test while the
    // second stays open.
    auto first = std::make_unique<test::StreamReader>(port, "/stream.mjpg");
    // Reading a frame proves that the stream is being served and holds its place before the next
    // one connects. The same is done with an event below, so the third is surely the one too many.
    ASSERT_TRUE(first->nextJpeg());
    // An event stream counts towards the cap just as an image stream does.
    test::StreamReader second(port, "/events");
    ASSERT_TRUE(second.nextEvent());
    test::StreamReader third(port, "/stream.mjpg");
    const auto refused = third.head();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->rfind("HTTP/1.1 503", 0), 0u) << *refused;
    // The page shows why: the cap on viewers, not a lost connection.
    HttpTestClient refusedEvents(port);
    const auto reason = refusedEvents.Get("/events");
    ASSERT_TRUE(reason);
    EXPECT_EQ(reason->status, 503);
    EXPECT_NE(reason->body.find("the most viewers it serves (2, --max-viewers)"), std::string::npos) << reason->body;
    // The page and single frames are not streams: still served.
    EXPECT_EQ(HttpTestClient(port).Get("/frame.jpg")->status, 200);
    // Closes the first stream, which brings the count from 2 down to 1.
    first.reset();
    const auto end = std::chrono::steady_clock::now() + 10s;
    bool served = false;
    // The server may notice the closed connection only after a while, so the attempt is repeated
    // for up to 10 s. A refused attempt closes its own connection at the end of each round.
    while (!served && std::chrono::steady_clock::now() < end) {
        test::StreamReader again(port, "/stream.mjpg");
        served = again.nextJpeg(2s).has_value();
    }
    EXPECT_TRUE(served);
}

TEST_F(Live, WithCredentialsEveryRequestMustCarryThem) {
    ServerOptions options;
    options.auth = http::BasicAuth("astro", "s3cret");
    LiveServer guarded(*loop_, feed_, options);
    const int port = guarded.bind("127.0.0.1", 0);
    guarded.start();
    for (const char *path : {"/", "/frame.jpg", "/metrics", "/settings"}) {
        SCOPED_TRACE(path);
        // A separate client for each kind of credentials keeps those of one request from being
        // sent with another.
        HttpTestClient anonymous(port);
        const auto refused = anonymous.Get(path);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 401);
        // A browser asks for a password only when the 401 names a scheme and a realm.
        EXPECT_NE(refused->get_header_value("WWW-Authenticate").find("Basic realm="), std::string::npos);
        HttpTestClient wrong(port);
        wrong.set_basic_auth("astro", "guess");
        EXPECT_EQ(wrong.Get(path)->status, 401);
        HttpTestClient known(port);
        known.set_basic_auth("astro", "s3cret");
        EXPECT_EQ(known.Get(path)->status, 200);
    }
    // A change without them changes nothing.
    const json before = getJson("/settings");
    EXPECT_EQ(HttpTestClient(port).Post("/settings", {}, R"({"exposure_ms": 9})", "application/json")->status, 401);
    EXPECT_EQ(getJson("/settings"), before);
    // A stream without credentials is refused in its head, before any frame is sent.
    test::StreamReader stream(port, "/stream.mjpg");
    const auto head = stream.head();
    ASSERT_TRUE(head);
    EXPECT_EQ(head->rfind("HTTP/1.1 401", 0), 0u);
    // The header value is the scheme followed by the base64 of name, colon and password.
    test::StreamReader allowed(port, "/stream.mjpg", "Basic " + http::test::encodeBase64("astro:s3cret"));
    EXPECT_TRUE(allowed.nextJpeg());
}

// A page of another site whose name was pointed at this machine (DNS rebinding) sends its own name as Host, and as
// Origin when it posts: every endpoint refuses it, and the machine's own names are served. With a password the
// credentials guard the page instead, whatever the name.
TEST_F(Live, OnlyTheMachinesOwnNamesAreServedWithoutAPassword) {
    const std::string port = std::to_string(port_);
    const struct {
        const char *host;
        bool served;
    } hosts[] = {
        {"evil.example", false},
        {"evil.example.", false},
        {"localhost.evil.example", false},
        {"127.0.0.1.evil.example", false},
        {"", false},
        {"localhost", true},
        {"LocalHost.", true},
        {"127.0.0.1", true},
        {"127.3.4.5", true},
        {"[::1]", true},
    };
    for (const auto &h : hosts)
        for (const char *path : {"/", "/live.js", "/live.css", "/frame.jpg", "/metrics", "/settings", "/events",
                                 "/stream.mjpg", "/favicon.ico", "/no-such-page"}) {
            // An empty entry sends an empty Host with no port; the others become, for example,
            // localhost:8080 when the port is 8080.
            const std::string host = h.host[0] == '\0' ? std::string() : std::string(h.host) + ":" + port;
            SCOPED_TRACE(std::string(path) + " with Host " + host);
            http::test::RawConnection c(port_);
            ASSERT_TRUE(c.send(std::string("GET ") + path + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n"));
            const bool stream = std::string_view(path) == "/events" || std::string_view(path) == "/stream.mjpg";
            if (h.served && stream) continue; // never ends; served under 127.0.0.1 by the tests above
            const auto answer = c.read(10s);
            ASSERT_TRUE(answer);
            if (h.served) {
                // Only the host check is judged here: /no-such-page may answer 404 under a served
                // name and still pass.
                EXPECT_NE(answer->status, 421);
            } else {
                EXPECT_EQ(answer->status, 421);
                // The connection must end after the refusal, so no further request can follow on
                // it.
                EXPECT_TRUE(c.closedWithin(10s));
            }
        }
    // A settings change under the rebound name changes nothing, whatever Origin it names.
    const json before = getJson("/settings");
    // The second origin names the machine itself, yet the request is still refused, because the
    // Host is judged whatever the Origin says.
    for (const char *origin : {"http://evil.example:", "http://localhost:"}) {
        http::test::RawConnection c(port_);
        const std::string body = R"({"exposure_ms": 9})";
        ASSERT_TRUE(c.send("POST /settings HTTP/1.1\r\nHost: evil.example:" + port + "\r\nOrigin: " + origin + port +
                           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\n\r\n" + body));
        const auto answer = c.read(10s);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 421);
    }
    EXPECT_EQ(getJson("/settings"), before);
    // A name given on the command line is served too.
    ServerOptions named;
    named.allowedHosts = {"telescope.example"};
    LiveServer withName(*loop_, feed_, named);
    const int namedPort = withName.bind("127.0.0.1", 0);
    withName.start();
    // The listed name is served without a port in its Host, and listing it does not open the
    // server to other names.
    for (const auto &[host, status] : {std::pair{"telescope.example", 200}, std::pair{"evil.example", 421}}) {
        http::test::RawConnection c(namedPort);
        ASSERT_TRUE(c.send(std::string("GET /settings HTTP/1.1\r\nHost: ") + host + "\r\n\r\n"));
        const auto answer = c.read(10s);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, status) << host;
    }
    // With a password, a request carrying it is served under any name.
    ServerOptions guarded;
    guarded.auth = http::BasicAuth("astro", "s3cret");
    LiveServer withPassword(*loop_, feed_, guarded);
    const int guardedPort = withPassword.bind("127.0.0.1", 0);
    withPassword.start();
    // The same foreign name that got 421 above is served here, because this server has a password
    // and the request carries it.
    http::test::RawConnection c(guardedPort);
    ASSERT_TRUE(c.send("GET /settings HTTP/1.1\r\nHost: evil.example\r\nAuthorization: Basic " +
                       http::test::encodeBase64("astro:s3cret") + "\r\n\r\n"));
    const auto answer = c.read(10s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
}

} // namespace
} // namespace korvelux::live
