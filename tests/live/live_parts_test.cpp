// live_parts_test.cpp: the live view's parts without a camera: the display stretch on hand-worked values, settings
// changes and their refusals, JPEG encoding, and a stream that skips frames for a slow viewer.
#include "display_stretch.h"
#include "feed_stream.h"
#include "jpeg_encoder.h"
#include "live_feed.h"
#include "live_server.h"
#include "live_settings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <turbojpeg.h>

#include <string>
#include <vector>

namespace korvelux::live {
namespace {

// The histogram is built by hand so that each expected entry can be worked out on paper: levels at
// or below the black point clip to 0, and levels at or above the peak clip to 255.
TEST(DisplayStretch, BlackPointSkyAtAQuarterAndPeakWhite) {
    // 2000 pixels: 2 at 10 (the thousandth: black), the sky at 30 (the median), one star pixel at 210 (the peak).
    // Worked by hand: x = (v - 10) / 200; the sky's x = 0.1 must map to 0.25, so m = 0.1 (0.25 - 1) /
    // (2 * 0.1 * 0.25 - 0.1 - 0.25) = 0.25; then f(x) = (m - 1) x / ((2m - 1) x - m).
    std::array<std::uint32_t, 256> histogram{};
    histogram[10] = 2;
    histogram[30] = 1997;
    histogram[210] = 1;
    const StretchTable table = displayStretchOf(histogram);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[10], 0);
    // 63.75 becomes 64 here and 191.25 becomes 191 below, so entries are rounded to the nearest
    // level; cutting off the fraction would give 63.
    EXPECT_EQ(table[30], 64);   // 255 * 0.25 = 63.75
    EXPECT_EQ(table[110], 191); // x = 0.5: 0.375 / 0.5 = 0.75, 255 * 0.75 = 191.25
    EXPECT_EQ(table[210], 255);
    EXPECT_EQ(table[255], 255);
    // A brighter input must never come out darker than a dimmer one. The loop starts at 1 because
    // each entry is compared with the one before it.
    for (unsigned v = 1; v < 256; ++v)
        EXPECT_GE(table[v], table[v - 1]) << v;
}

// With no pixels, or all of them at one level, black and peak don't differ, so there is no range
// to divide by. The table then rises by one per level: from 0 for an empty frame, and from the
// single level, 40 here, for a flat one, so 255 gives 255 - 40 = 215.
TEST(DisplayStretch, EmptyAndFlatFramesGiveARamp) {
    const StretchTable empty = displayStretchOf({});
    EXPECT_EQ(empty[0], 0);
    EXPECT_EQ(empty[128], 128);
    std::array<std::uint32_t, 256> flat{};
    flat[40] = 100;
    const StretchTable table = displayStretchOf(flat);
    EXPECT_EQ(table[40], 0);
    EXPECT_EQ(table[41], 1);
    EXPECT_EQ(table[255], 215);
    std::vector<std::uint8_t> pixels{40, 41, 255};
    // The pixels are replaced in place, each by the table entry at its own value.
    applyStretch(table, pixels);
    EXPECT_EQ(pixels, (std::vector<std::uint8_t>{0, 1, 215}));
}

// A change is laid over the settings passed in: keys that the JSON leaves out keep their old
// values, and the result comes back in the returned change while the input stays as it was.
TEST(SettingsChange, TakesEachSettingAndKeepsTheRest) {
    const LiveSettings start;
    // The odd y of 51 is accepted and kept as given, even with colour on and binning 2.
    const SettingsChange c = changeSettings(start, R"({"exposure_ms": 250, "gain": [10, 20, 30], "binning": 2,
        "window": {"x": 100, "y": 51, "width": 640, "height": 480}, "colour": true})");
    ASSERT_TRUE(c.settings) << c.problem;
    EXPECT_EQ(c.settings->camera.exposureMs, 250u);
    EXPECT_EQ(c.settings->camera.gainPercent, (std::array<unsigned, 3>{10, 20, 30}));
    EXPECT_EQ(c.settings->camera.binning, 2u);
    EXPECT_EQ(c.settings->camera.window, (client::Window{100, 51, 640, 480}));
    EXPECT_TRUE(c.settings->colour);

    // A single gain stands for all three channels, and 45.0 passes as a whole number although it
    // is written with a decimal point. The change starts from the previous result, so the exposure
    // must still be 250.
    const SettingsChange gain = changeSettings(*c.settings, R"({"gain": 45.0})");
    ASSERT_TRUE(gain.settings) << gain.problem;
    EXPECT_EQ(gain.settings->camera.gainPercent, (std::array<unsigned, 3>{45, 45, 45}));
    EXPECT_EQ(gain.settings->camera.exposureMs, 250u);
    // An empty object is a valid change that alters nothing, unlike an empty text, which is
    // refused in the next test.
    EXPECT_EQ(changeSettings(start, "{}").settings, start);
    // What settingsJson writes, changeSettings reads back to the same settings.
    EXPECT_EQ(changeSettings(start, settingsJson(*c.settings)).settings, c.settings);
}

// A refusal leaves the settings empty and puts the reason in the problem text. The settings are
// judged in combination as well as singly: a 1 x 1 window is refused here because binning 2 comes
// with it.
TEST(SettingsChange, RefusesBadValuesWithAMessage) {
    struct Case {
        const char *json;
        // Only a fragment of the message, so the rest of the wording can change without breaking
        // the test.
        const char *inMessage;
    };
    // The window at x 2000 is refused for where it ends, not for its size: 2000 + 100 = 2100, past
    // the right edge of a sensor 2048 pixels wide. The last cases are an object cut short, an
    // empty text and two objects in a row.
    const Case cases[] = {
        {R"({"exposure_ms": 1.5})", "whole number"},
        {R"({"exposure_ms": -1})", "exposure"},
        {R"({"exposure_ms": 60001})", "60000"},
        {R"({"exposure_ms": 1e400})", "JSON"}, // beyond a double: not a number JSON can carry here
        {R"({"exposure_ms": NaN})", "JSON"},
        {R"({"exposure_ms": "100"})", "must be a number"},
        {R"({"exposure_ms": null})", "must be a number"},
        {R"({"exposure_ms": true})", "must be a number"},
        {R"({"gain": 101})", "gain"},
        {R"({"gain": [10, 20]})", "three"},
        {R"({"gain": [10, 20, 0.5]})", "gain"},
        {R"({"binning": 3})", "binning"},
        {R"({"binning": 0})", "binning"},
        {R"({"window": {"x": 0, "y": 0, "width": 4000, "height": 10}})", "window"},
        {R"({"window": {"x": 2000, "y": 0, "width": 100, "height": 10}})", "window"},
        {R"({"window": {"x": 0, "y": 0, "width": 0, "height": 10}})", "window"},
        {R"({"window": {"x": 0, "y": 0, "width": 10}})", "height"},
        {R"({"window": {"x": 0, "y": 0, "width": 10, "height": 10, "z": 1}})", "only"},
        {R"({"window": [0, 0, 10, 10]})", "object"},
        {R"({"binning": 2, "window": {"x": 0, "y": 0, "width": 1, "height": 1}})", "2 x 2"},
        {R"({"colour": true, "window": {"x": 0, "y": 1, "width": 4, "height": 2}})", "colour"},
        {R"({"colour": "yes"})", "colour"},
        {R"({"shutter": 1})", "unknown setting 'shutter'"},
        {R"([1, 2])", "JSON object"},
        {R"({"exposure_ms": 100)", "JSON object"},
        {"", "JSON object"},
        {R"({"exposure_ms": 100} {"gain": 1})", "JSON object"},
    };
    const LiveSettings start;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const SettingsChange change = changeSettings(start, c.json);
        EXPECT_FALSE(change.settings);
        EXPECT_NE(change.problem.find(c.inMessage), std::string::npos) << change.problem;
    }
}

// One encoder does the grey image and then the colour one, so nothing kept from the first may
// spoil the second. JPEG is lossy, so decoded values are compared within 3 levels.
TEST(JpegEncoder, GreyAndColourDecodeToTheSameSizeAndValues) {
    JpegEncoder encoder(95);
    const unsigned width = 64, height = 48;
    std::vector<std::uint8_t> grey(width * height, 100);
    std::vector<std::uint8_t> rgb(width * height * 3);
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = 200;
        rgb[i + 1] = 50;
        rgb[i + 2] = 20;
    }
    tjhandle decoder = tjInitDecompress();
    for (const bool colour : {false, true}) {
        SCOPED_TRACE(colour ? "rgb" : "grey");
        const std::string jpeg =
            encoder.encode(colour ? imaging::colourView(rgb, width, height) : imaging::mosaicView(grey, width, height));
        int w = 0, h = 0, subsampling = 0, colourspace = 0;
        ASSERT_EQ(tjDecompressHeader3(decoder, reinterpret_cast<const unsigned char *>(jpeg.data()), jpeg.size(), &w,
                                      &h, &subsampling, &colourspace),
                  0);
        EXPECT_EQ(w, 64);
        EXPECT_EQ(h, 48);
        // Both images are decoded to three bytes per pixel, so a grey pixel of 100 must come back
        // as 100, 100, 100.
        std::vector<std::uint8_t> out(width * height * 3);
        ASSERT_EQ(tjDecompress2(decoder, reinterpret_cast<const unsigned char *>(jpeg.data()), jpeg.size(), out.data(),
                                w, 0, h, TJPF_RGB, 0),
                  0);
        const std::array<int, 3> expected =
            colour ? std::array<int, 3>{200, 50, 20} : std::array<int, 3>{100, 100, 100};
        // The pixel checked is the middle one, column 32 of row 24, which starts at byte (24 * 64
        // + 32) * 3 = 4704.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(out[(24 * width + 32) * 3 + c], expected[c], 3) << c;
    }
    tjDestroy(decoder);
    // The buffer's length must match the view's size: 3072 bytes are too few for 64 x 49 = 3136
    // grey pixels, and for the 9216 bytes of a 64 x 48 colour image.
    EXPECT_THROW(encoder.encode(imaging::mosaicView(grey, width, height + 1)), std::invalid_argument);
    EXPECT_THROW(encoder.encode(imaging::colourView(grey, width, height)), std::invalid_argument);
}

// The image need not be a real JPEG, since the streams pass its bytes on as they are. The frame is
// stamped with the present time and handed out as const, so it can't be altered through this
// pointer once published.
std::shared_ptr<const ShownFrame> shown(std::uint64_t sequence, std::string jpeg, std::string metrics = "{}") {
    auto frame = std::make_shared<ShownFrame>();
    frame->sequence = sequence;
    frame->jpeg = std::move(jpeg);
    frame->metricsJson = std::move(metrics);
    frame->taken = std::chrono::steady_clock::now();
    return frame;
}

// Reads until nothing more is ready. It stops alike on 0, nothing for now, and on a negative
// result, the end of the stream, so a test that must tell them apart calls read itself. A small
// chunk makes a part span several reads.
std::string readAll(http::ResponseStream &stream, std::size_t chunk) {
    std::string out;
    std::vector<char> buffer(chunk);
    for (;;) {
        const long n = stream.read(buffer.data(), buffer.size());
        if (n <= 0) return out;
        out.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

TEST(FeedStream, ASlowViewerFinishesItsPartThenGetsTheLatestFrame) {
    auto feed = std::make_shared<LiveFeed>();
    MjpegStream stream(feed);
    // The count is checked straight after publish with no waiting, so the waker has to be called
    // before publish returns.
    int wakes = 0;
    stream.setWaker([&] { ++wakes; });
    EXPECT_EQ(readAll(stream, 7), ""); // no frame yet: nothing ready, and the stream now listens
    feed->publish(shown(1, "AAAA"));
    EXPECT_EQ(wakes, 1);
    // A status change brings no image: an image stream is not woken for it.
    LiveStatus reading;
    reading.phase = LivePhase::Reading;
    feed->setStatus(reading);
    EXPECT_EQ(wakes, 1);
    std::vector<char> buffer(10);
    // Ten bytes take just "--korvelux", which leaves the stream inside the part's first line when
    // newer frames arrive.
    ASSERT_EQ(stream.read(buffer.data(), buffer.size()), 10); // part of frame 1's head
    // Frames 2 and 3 come while the viewer is in the middle of frame 1: it ends frame 1, then gets frame 3 only.
    feed->publish(shown(2, "BBBB"));
    feed->publish(shown(3, "CCCC"));
    const std::string rest = readAll(stream, 5);
    const std::string part1 = "--korvelux-frame\r\nContent-Type: image/jpeg\r\nContent-Length: 4\r\n\r\nAAAA\r\n";
    const std::string part3 = "--korvelux-frame\r\nContent-Type: image/jpeg\r\nContent-Length: 4\r\n\r\nCCCC\r\n";
    // The ten bytes already read are dropped from part 1. Part 3 follows it directly, with no
    // trace of frame 2.
    EXPECT_EQ(rest, part1.substr(10) + part3);
    EXPECT_EQ(stream.read(buffer.data(), buffer.size()), 0); // up to date: waits
    // Ending the feed turns the answer of a stream with nothing left to send from 0, wait, into
    // -1, finished.
    feed->end();
    EXPECT_EQ(stream.read(buffer.data(), buffer.size()), -1);
}

// The frame is published before the stream exists, so a new viewer is sent the latest frame at
// once. The blank line ends the event.
TEST(FeedStream, EventsCarryTheSequenceAndTheMetricsOnOneLine) {
    auto feed = std::make_shared<LiveFeed>();
    feed->publish(shown(7, "jpeg", R"({"sequence":7})"));
    EventStream stream(feed);
    stream.setWaker([] {});
    EXPECT_EQ(readAll(stream, 64), "id: 7\ndata: {\"sequence\":7}\n\n");
}

// The part of an event stream's text after "event: status\ndata: ", as JSON; null when there is none.
nlohmann::json statusEventOf(const std::string &text) {
    const std::string head = "event: status\ndata: ";
    const auto at = text.find(head);
    if (at == std::string::npos) return nullptr;
    // The search for the blank line starts at the status event, because a frame event ahead of it
    // ends in a blank line too.
    const auto end = text.find("\n\n", at);
    // Malformed JSON gives a discarded value instead of an exception, and the callers' is_object
    // check then fails.
    return nlohmann::json::parse(text.substr(at + head.size(), end - at - head.size()), nullptr, false);
}

TEST(FeedStream, EachStatusChangeIsOneEventAndAFrameComesBeforeTheStatusBesideIt) {
    auto feed = std::make_shared<LiveFeed>();
    EventStream stream(feed);
    int wakes = 0;
    stream.setWaker([&] { ++wakes; });
    EXPECT_EQ(readAll(stream, 64), ""); // nothing yet
    LiveStatus exposing;
    exposing.phase = LivePhase::Exposing;
    exposing.exposureMs = 5000;
    exposing.leftMs = 3200.4;
    feed->setStatus(exposing);
    feed->setStatus(exposing); // the same again: no event, no wake
    EXPECT_EQ(wakes, 1);
    const nlohmann::json first = statusEventOf(readAll(stream, 16));
    ASSERT_TRUE(first.is_object());
    EXPECT_EQ(first["state"], "exposing");
    EXPECT_EQ(first["exposure_ms"], 5000);
    EXPECT_EQ(first["left_ms"], 3200);
    EXPECT_TRUE(first["frame_age_ms"].is_null()); // no frame yet
    // The repeated status has left no second event behind.
    EXPECT_EQ(readAll(stream, 64), "");

    // Frame and status are both set before the next read, so the stream has two events waiting and
    // must choose their order.
    feed->publish(shown(4, "jpeg", R"({"sequence":4})"));
    LiveStatus away;
    away.phase = LivePhase::Reconnecting;
    away.attempt = 2;
    away.message = "the camera is not on the bus";
    feed->setStatus(away);
    const std::string text = readAll(stream, 64);
    // Searching backwards from position 0 can match only at the very start, so this tests that the
    // text begins with the frame's event.
    EXPECT_EQ(text.rfind("id: 4\ndata: {\"sequence\":4}\n\n", 0), 0u) << text;
    const nlohmann::json second = statusEventOf(text);
    ASSERT_TRUE(second.is_object()) << text;
    EXPECT_EQ(second["state"], "reconnecting");
    EXPECT_EQ(second["attempt"], 2);
    EXPECT_EQ(second["message"], "the camera is not on the bus");
    EXPECT_EQ(second["frame_sequence"], 4);
    EXPECT_GE(second["frame_age_ms"].get<long>(), 0);
}

// An IPv6 address needs brackets in a URL to keep its colons apart from the port's. The port is
// written out even when it is 80.
TEST(ServerAddress, UrlAndLoopback) {
    EXPECT_EQ(urlOf("127.0.0.1", 8080), "http://127.0.0.1:8080/");
    EXPECT_EQ(urlOf("::1", 80), "http://[::1]:80/");
    struct Case {
        const char *address;
        bool loopback;
    };
    for (const Case c :
         {Case{"127.0.0.1", true}, Case{"127.1.2.3", true}, Case{"::1", true}, Case{"0.0.0.0", false},
          Case{"::", false}, Case{"192.168.1.5", false}, Case{"128.0.0.1", false}, Case{"localhost", false}})
        EXPECT_EQ(isLoopback(c.address), c.loopback) << c.address;
}

} // namespace
} // namespace korvelux::live
