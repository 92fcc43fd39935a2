// driver_test.cpp: the INDI driver run by indiserver in simulation and driven as INDI clients drive cameras.
#include "fits_image.h"
#include "fixtures/library_frame_loop.h"
#include "indi_server.h"
#include "korvelux/client/library.h"
#include "star_centre.h"
#include "test_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <thread>

namespace korvelux::indi_test {
namespace {

// The name the test clients address the driver's device by; the window test also expects it in the
// INSTRUME keyword of the images, so the two must agree.
constexpr const char *DEVICE = "Korvelux CCD";
// Handed to connectSimulated whenever the fixture connects the camera. The rate printout sets
// SIM_TIME_SCALE to 1 instead, because it measures in real time.
constexpr double TIME_SCALE = 10;

// Ends each line with a newline, the last one too; an empty list gives an empty string. Besides
// printing messages, the tests search the result with find, so its text decides some checks.
std::string joined(const std::vector<std::string> &lines) {
    std::string text;
    for (const auto &line : lines)
        text += line + "\n";
    return text;
}

// Gives each test its own server process and a client already connected to the simulated camera.
// The tests then act only through INDI properties and images. An ASSERT in one of the helpers
// returns from that helper alone: the failure is recorded, but the calling test runs on.
class IndiDriver : public ::testing::Test {
  protected:
    // The order is fixed: the server must run before there is a port to connect to, and the client
    // must be connected to it before it can ask for the simulated camera. If an ASSERT fails here,
    // GoogleTest skips the test body but still calls TearDown, which therefore has to cope with a
    // null client or server.
    void SetUp() override {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        server_ = std::make_unique<IndiServer>(KORVELUX_INDI_DRIVER, makeWorkDir(info->name()));
        ASSERT_TRUE(server_->start()) << server_->log();
        client_ = std::make_unique<TestClient>(DEVICE);
        ASSERT_TRUE(client_->connectTo(server_->port())) << server_->log();
        ASSERT_TRUE(client_->connectSimulated(TIME_SCALE)) << joined(client_->messages()) << server_->log();
    }

    // Ends the client before the server, then makes the driver's sanitizer reports part of the
    // result: a test whose own expectations all held still fails if stop() returns text.
    void TearDown() override {
        // Printed before the reset below, since the messages are held by the client.
        if (client_ && HasFailure()) std::cerr << "driver messages:\n" << joined(client_->messages());
        client_.reset();
        if (server_) {
            const std::string reports = server_->stop();
            EXPECT_EQ(reports, "") << "the driver's sanitizer reports";
        }
    }

    // A request the driver's event loop answers: what the session had posted to the loop before it came (the late
    // events of an aborted exposure) has been handled by the time its answer is here.
    void roundTrip() {
        // Picks a value the gain does not have now, so the wait cannot be met by the old one: from
        // 30 it goes to 41, from 41 to 42, from 42 back to 41. The gain stays changed afterwards,
        // which matters to a test that checks it later.
        const double gain = client_->number("CCD_GAIN.GAIN") == 41 ? 42 : 41;
        client_->setNumbers("CCD_GAIN", {{"GAIN", gain}});
        ASSERT_TRUE(client_->waitUntil([&] { return client_->number("CCD_GAIN.GAIN") == gain; }));
    }

    // Takes one exposure and returns the image the client received.
    FitsImage expose(double seconds) {
        // Sends the request, takes the next image in the client's queue and then waits for the
        // property to turn Ok. It cannot tell whose image it takes, so frames left over from a
        // stream or an earlier exposure must be drained by the caller first.
        client_->setNumbers("CCD_EXPOSURE", {{"CCD_EXPOSURE_VALUE", seconds}});
        const auto blob = client_->nextBlob();
        EXPECT_TRUE(blob.has_value()) << "no image arrived\n" << joined(client_->messages());
        // ASSERT macros need a function returning void, so this one records the failure with
        // EXPECT and hands back an empty image; the caller's checks of the size then fail as well.
        if (!blob) return {};
        EXPECT_EQ(blob->format, ".fits");
        std::string error;
        const auto image = readFits(blob->bytes, error);
        EXPECT_TRUE(image.has_value()) << error;
        // The image and the property's state arrive separately. Waiting for both means that a
        // caller can change settings or ask for the next exposure without meeting this one still
        // Busy.
        EXPECT_TRUE(client_->waitForState("CCD_EXPOSURE", "Ok"));
        return image.value_or(FitsImage{});
    }

    // Takes the window in unbinned sensor pixels whatever the binning: 1024 x 768 at binning 2
    // gives images of 512 x 384. It returns once the driver has echoed all four numbers exactly,
    // so a window the driver would refuse or round makes the wait fail.
    void setWindow(double x, double y, double width, double height) {
        client_->setNumbers("CCD_FRAME", {{"X", x}, {"Y", y}, {"WIDTH", width}, {"HEIGHT", height}});
        ASSERT_TRUE(client_->waitUntil([&] {
            return client_->number("CCD_FRAME.X") == x && client_->number("CCD_FRAME.Y") == y &&
                   client_->number("CCD_FRAME.WIDTH") == width && client_->number("CCD_FRAME.HEIGHT") == height;
        }));
    }

    // Sets the same factor in both directions and waits for the horizontal one. The tests that set
    // both binning and window call this first and setWindow second.
    void setBinning(double binning) {
        client_->setNumbers("CCD_BINNING", {{"HOR_BIN", binning}, {"VER_BIN", binning}});
        ASSERT_TRUE(client_->waitUntil([&] { return client_->number("CCD_BINNING.HOR_BIN") == binning; }));
    }

    // Restarts the server with a small disk of the given size mounted on folder.
    void restartWithSmallDisk(const std::string &folder, std::size_t bytes) {
        // Ends the first run as TearDown does, including its check of the sanitizer reports,
        // because TearDown will see only what the last stop() returns. The disk is set up between
        // stop and start. The client is a new one with no messages, states or images from before,
        // and the tests must send their settings after this call.
        client_.reset();
        EXPECT_EQ(server_->stop(), "") << "the driver's sanitizer reports";
        server_->mountSmallDisk(folder, bytes);
        ASSERT_TRUE(server_->start()) << server_->log();
        client_ = std::make_unique<TestClient>(DEVICE);
        ASSERT_TRUE(client_->connectTo(server_->port())) << server_->log();
        ASSERT_TRUE(client_->connectSimulated(TIME_SCALE)) << joined(client_->messages()) << server_->log();
    }

    // Waits for the properties to go before asking for them again. Without the first wait, the old
    // values of CONNECTION and GUIDE_REVERSE could satisfy the second one before the driver had
    // disconnected at all.
    void reconnect() {
        client_->setSwitch("CONNECTION", "DISCONNECT");
        ASSERT_TRUE(client_->waitUntil([&] { return !client_->hasProperty("CCD_EXPOSURE"); }));
        client_->setSwitch("CONNECTION", "CONNECT");
        ASSERT_TRUE(client_->waitUntil([&] {
            return client_->value("CONNECTION.CONNECT") == "On" && client_->hasProperty("GUIDE_REVERSE");
        })) << joined(client_->messages());
    }

    // Declared before the client, so that it is also destroyed after it, the same order that
    // TearDown follows.
    std::unique_ptr<IndiServer> server_;
    std::unique_ptr<TestClient> client_;
};

// Checks what the driver publishes about the simulated sensor, then reconnects and takes a frame
// of the full 2048 columns, which shows that the second connection works and not just that its
// properties are back.
TEST_F(IndiDriver, DescribesTheSensorOnConnectAndDropsItsPropertiesOnDisconnect) {
    EXPECT_EQ(client_->number("CCD_INFO.CCD_MAX_X"), 2048);
    EXPECT_EQ(client_->number("CCD_INFO.CCD_MAX_Y"), 1536);
    EXPECT_EQ(client_->number("CCD_INFO.CCD_BITSPERPIXEL"), 8);
    // 3.2 has no exact binary form, hence the tolerance here where the whole numbers around it are
    // compared exactly.
    EXPECT_NEAR(client_->number("CCD_INFO.CCD_PIXEL_SIZE"), 3.2, 1e-6);
    EXPECT_EQ(client_->value("CCD_CFA.CFA_TYPE"), "GRBG");
    EXPECT_EQ(client_->number("CCD_GAIN.GAIN"), 30);
    EXPECT_TRUE(client_->hasProperty("TELESCOPE_TIMED_GUIDE_NS"));
    EXPECT_TRUE(client_->hasProperty("CCD_VIDEO_STREAM"));

    reconnect();
    EXPECT_EQ(client_->value("CONNECTION.CONNECT"), "On");
    const FitsImage image = expose(0.01);
    EXPECT_EQ(image.width(), 2048);
}

// One window and what must come of it. The position and size are in sensor pixels, imageWidth and
// imageHeight in pixels of the delivered image, after binning. The pattern is the colour order
// starting at the image's own first pixel, not at the sensor's.
struct WindowCase {
    const char *name;
    double x, y, width, height, binning;
    long imageWidth, imageHeight;
    const char *pattern;
};

// The sensor's mosaic begins G R over B G. Starting one row lower gives B G over G R, so row 51 is
// BGGR; starting one column and one row further gives GBRG. With binning the parity of the binned
// position counts: 202 and 102 become 101 and 51, both odd, so GBRG again, while 200 and 100
// become 100 and 50 and stay GRBG.
TEST_F(IndiDriver, ExposureDeliversAnEightBitMosaicOfTheWindowAndBinning) {
    // Binned sizes are rounded down: the window of 481 rows gives 240 image rows, the last sensor
    // row being left out.
    const WindowCase cases[] = {
        {"whole sensor", 0, 0, 2048, 1536, 1, 2048, 1536, "GRBG"},
        {"whole sensor binned", 0, 0, 2048, 1536, 2, 1024, 768, "GRBG"},
        {"window on an odd row", 100, 51, 300, 200, 1, 300, 200, "BGGR"},
        {"window binned, odd height", 200, 100, 640, 481, 2, 320, 240, "GRBG"},
        {"window on an odd column and row", 101, 51, 300, 200, 1, 300, 200, "GBRG"},
        {"window binned on an odd binned column and row", 202, 102, 300, 200, 2, 150, 100, "GBRG"},
    };
    // Set once for all the cases; the GAIN keyword of each image is compared with it below.
    client_->setNumbers("CCD_GAIN", {{"GAIN", 40}});
    ASSERT_TRUE(client_->waitForState("CCD_GAIN", "Ok"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        setBinning(c.binning);
        setWindow(c.x, c.y, c.width, c.height);
        // CCD_CFA is a property of its own, so the echo of CCD_FRAME that setWindow waited for
        // does not prove that the pattern has followed yet.
        ASSERT_TRUE(client_->waitUntil([&] { return client_->value("CCD_CFA.CFA_TYPE") == c.pattern; }))
            << "CCD_CFA shows " << client_->value("CCD_CFA.CFA_TYPE").value_or("nothing");
        const FitsImage image = expose(0.25);
        EXPECT_EQ(image.bitpix, 8);
        ASSERT_EQ(image.axes.size(), 2u) << "a 2-D mosaic, as PHD2 needs";
        EXPECT_EQ(image.width(), c.imageWidth);
        EXPECT_EQ(image.height(), c.imageHeight);
        EXPECT_EQ(image.keyword("BAYERPAT"), c.pattern);
        EXPECT_EQ(image.keyword("XBINNING"), std::to_string(static_cast<int>(c.binning)));
        EXPECT_EQ(image.keyword("YBINNING"), std::to_string(static_cast<int>(c.binning)));
        // A missing keyword becomes NaN, which is near nothing, so the check fails cleanly;
        // std::stod on an empty string would throw instead.
        EXPECT_NEAR(std::stod(image.keyword("EXPTIME").value_or("nan")), 0.25, 1e-9);
        EXPECT_EQ(image.keyword("GAIN"), "40");
        EXPECT_EQ(image.keyword("INSTRUME"), DEVICE);
        EXPECT_TRUE(image.keyword("DATE-OBS").has_value());
        // The pattern already names the image's first cell. An offset other than 0 would make a
        // client shift the mosaic a second time and swap its colours.
        EXPECT_EQ(client_->value("CCD_CFA.CFA_OFFSET_X"), "0");
        EXPECT_EQ(client_->value("CCD_CFA.CFA_OFFSET_Y"), "0");
    }
}

// Shows three things in turn: a long exposure counts down, the driver answers another request
// meanwhile, and an abort leaves the property Idle with no image. A last exposure then checks that
// the camera is still usable.
TEST_F(IndiDriver, AbortEndsTheExposureAndTheEventLoopAnswersWhileItRuns) {
    client_->setNumbers("CCD_EXPOSURE", {{"CCD_EXPOSURE_VALUE", 60}});
    ASSERT_TRUE(client_->waitForState("CCD_EXPOSURE", "Busy"));
    // The countdown runs in camera time.
    ASSERT_TRUE(client_->waitUntil([&] {
        const double left = client_->number("CCD_EXPOSURE.CCD_EXPOSURE_VALUE");
        // Below 59 means that more than one of the 60 seconds has been counted off; above 0 means
        // that the exposure has not simply ended.
        return left < 59 && left > 0;
    })) << "no countdown";
    // Other requests are answered while the frame is taken.
    client_->setNumbers("CCD_GAIN", {{"GAIN", 55}});
    ASSERT_TRUE(client_->waitUntil([&] { return client_->number("CCD_GAIN.GAIN") == 55; }));
    // Read after the gain's echo has come: still Busy shows that the answer did not have to wait
    // for the frame.
    EXPECT_EQ(client_->state("CCD_EXPOSURE"), "Busy");

    client_->setSwitch("CCD_ABORT_EXPOSURE", "ABORT");
    ASSERT_TRUE(client_->waitUntil([&] { return client_->state("CCD_EXPOSURE") == "Idle"; }));
    EXPECT_EQ(client_->blobCount(), 0u);
    EXPECT_NE(joined(client_->messages()).find("Exposure aborted."), std::string::npos);
    // Nothing of the aborted exposure sets the property again.
    roundTrip();
    // Checked again after the round trip, because a late event of the aborted exposure could have
    // set the property after the first Idle.
    EXPECT_EQ(client_->state("CCD_EXPOSURE"), "Idle");

    const FitsImage image = expose(0.05);
    EXPECT_EQ(image.width(), 2048);
    // blobCount counts the images that have arrived, and taking one with nextBlob does not lower
    // it. One is therefore the frame just taken and nothing else since the client connected.
    EXPECT_EQ(client_->blobCount(), 1u) << "the aborted frame was delivered after all";
}

// One guide pulse and the move it must cause. A reversed axis flips the sign of the move but not
// the element that is sent: north moves the field by +10 in Y, and with N/S reversed by -10.
struct GuideCase {
    const char *name;
    const char *property;
    double first, second; // the property's two elements: N and S, or W and E, in ms
    bool reverseNorthSouth, reverseEastWest;
    double dx, dy;      // where the field moves, in sensor pixels
    bool alone = false; // only the non-zero element is sent: the other keeps whatever the driver holds
};

// Each case takes a frame, sends a pulse, takes a second frame and measures how far the stars
// moved between the two. The moves add up over the cases, because the camera is not reset, but
// each is measured from its own first frame. Over the whole table the field ends 20 pixels down in
// Y and back where it began in X.
TEST_F(IndiDriver, GuidePulsesMoveTheSimulatedStarFieldAsMapped) {
    // 2000 ms at 0.005 pixels per ms: 10 pixels, North +Y, South -Y, West +X, East -X. An even move keeps each star
    // on sites of the same colours.
    const GuideCase cases[] = {
        {"north", "TELESCOPE_TIMED_GUIDE_NS", 2000, 0, false, false, 0, 10},
        {"south sent alone after a north", "TELESCOPE_TIMED_GUIDE_NS", 0, 2000, false, false, 0, -10, true},
        {"south", "TELESCOPE_TIMED_GUIDE_NS", 0, 2000, false, false, 0, -10},
        {"west", "TELESCOPE_TIMED_GUIDE_WE", 2000, 0, false, false, 10, 0},
        {"east sent alone after a west", "TELESCOPE_TIMED_GUIDE_WE", 0, 2000, false, false, -10, 0, true},
        {"east", "TELESCOPE_TIMED_GUIDE_WE", 0, 2000, false, false, -10, 0},
        {"north, N/S reversed", "TELESCOPE_TIMED_GUIDE_NS", 2000, 0, true, false, 0, -10},
        {"east, W/E reversed", "TELESCOPE_TIMED_GUIDE_WE", 0, 2000, false, true, 10, 0},
    };
    // The middle half of the sensor in both directions: (2048 - 1024) / 2 is 512 and (1536 - 768)
    // / 2 is 384.
    setWindow(512, 384, 1024, 768);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both switches are sent in every case, so that a reversal from the case before does not
        // carry over into this one.
        client_->setSwitch("GUIDE_REVERSE", "REVERSE_NS", c.reverseNorthSouth);
        client_->setSwitch("GUIDE_REVERSE", "REVERSE_WE", c.reverseEastWest);
        ASSERT_TRUE(client_->waitUntil([&] {
            return client_->value("GUIDE_REVERSE.REVERSE_NS") == (c.reverseNorthSouth ? "On" : "Off") &&
                   client_->value("GUIDE_REVERSE.REVERSE_WE") == (c.reverseEastWest ? "On" : "Off");
        }));
        const FitsImage before = expose(0.1);
        // From here the history holds only this pulse, which is what lets the wait below count its
        // entries.
        client_->clearStateHistory(c.property);
        const bool northSouth = std::string(c.property) == "TELESCOPE_TIMED_GUIDE_NS";
        std::vector<std::pair<std::string, double>> values;
        // A case marked alone leaves out its zero element: {0, 2000} sends only the south or east
        // one. The others send both, zero included. The cases sent alone follow a pulse the
        // opposite way, so a value the driver had kept from that pulse would show as a wrong move.
        if (!c.alone || c.first != 0) values.emplace_back(northSouth ? "TIMED_GUIDE_N" : "TIMED_GUIDE_W", c.first);
        if (!c.alone || c.second != 0) values.emplace_back(northSouth ? "TIMED_GUIDE_S" : "TIMED_GUIDE_E", c.second);
        client_->setNumbers(c.property, values);
        // Looking at the state alone could find the one from before the pulse and take it for the
        // end. Two entries, the last not Busy, mean that the pulse has both started and finished.
        ASSERT_TRUE(client_->waitUntil([&] {
            const auto history = client_->stateHistory(c.property);
            return history.size() >= 2 && history.back() != "Busy";
        })) << "the pulse did not end";
        const auto history = client_->stateHistory(c.property);
        EXPECT_EQ(history.front(), "Busy");
        // Either state counts as a finished pulse; Alert does not.
        EXPECT_TRUE(history.back() == "Idle" || history.back() == "Ok") << history.back();
        // Cleared once the pulse is over, so that the next one goes only the way it is sent.
        EXPECT_EQ(client_->number(std::string(c.property) + (northSouth ? ".TIMED_GUIDE_N" : ".TIMED_GUIDE_W")), 0);
        EXPECT_EQ(client_->number(std::string(c.property) + (northSouth ? ".TIMED_GUIDE_S" : ".TIMED_GUIDE_E")), 0);
        const FitsImage after = expose(0.1);
        ASSERT_EQ(before.pixels.size(), after.pixels.size());
        // Compares the two frames in image pixels, which are sensor pixels here because the
        // binning is 1.
        const Shift shift = fieldShift(before, after, 16);
        EXPECT_GE(shift.stars, 10u);
        // Half a pixel is far less than the 10 expected, so a pulse that was lost, sent along the
        // other axis or turned the wrong way falls well outside.
        EXPECT_NEAR(shift.x, c.dx, 0.5);
        EXPECT_NEAR(shift.y, c.dy, 0.5);
    }
}

// A 300 ms pulse inside a 20 s exposure: it has to end while the exposure is still Busy, and the
// frame has to come all the same. Autoguiding during a long exposure depends on both.
TEST_F(IndiDriver, GuidePulseDuringAnExposureEndsAndTheFrameArrives) {
    client_->setNumbers("CCD_EXPOSURE", {{"CCD_EXPOSURE_VALUE", 20}});
    ASSERT_TRUE(client_->waitForState("CCD_EXPOSURE", "Busy"));
    client_->setNumbers("TELESCOPE_TIMED_GUIDE_NS", {{"TIMED_GUIDE_N", 300}, {"TIMED_GUIDE_S", 0}});
    ASSERT_TRUE(client_->waitUntil([&] {
        const auto history = client_->stateHistory("TELESCOPE_TIMED_GUIDE_NS");
        return history.size() >= 2 && history.back() != "Busy";
    }));
    // The pulse has ended by now, so Busy here proves that it was not held back until the frame
    // was done.
    EXPECT_EQ(client_->state("CCD_EXPOSURE"), "Busy");
    const auto blob = client_->nextBlob();
    ASSERT_TRUE(blob.has_value());
    EXPECT_TRUE(client_->waitForState("CCD_EXPOSURE", "Ok"));
}

// The stream sends bare pixels with no FITS header, so the size of the data is the only sign of
// the geometry: 1024 x 768 at binning 2 is 512 x 384, one byte for each pixel, 196608 bytes.
TEST_F(IndiDriver, VideoStreamDeliversFramesOfTheWindowAndBinning) {
    setBinning(2);
    setWindow(0, 0, 1024, 768);
    client_->setNumbers("STREAMING_EXPOSURE", {{"STREAMING_EXPOSURE_VALUE", 0.05}});
    client_->setSwitch("CCD_VIDEO_STREAM", "STREAM_ON");
    for (int i = 0; i < 3; ++i) {
        const auto blob = client_->nextBlob();
        ASSERT_TRUE(blob.has_value()) << "frame " << i << " did not arrive\n" << joined(client_->messages());
        EXPECT_EQ(blob->format, ".stream");
        EXPECT_EQ(blob->bytes.size(), 512u * 384u);
    }
    client_->setSwitch("CCD_VIDEO_STREAM", "STREAM_OFF");
    ASSERT_TRUE(client_->waitUntil([&] { return client_->value("CCD_VIDEO_STREAM.STREAM_OFF") == "On"; }));
    // A frame after the stream is the camera's again.
    while (client_->nextBlob(500ms)) {
    }
    // expose() takes the next image in the queue and expects the format .fits. A stream frame left
    // there would be taken for the exposure, which is why the queue is emptied above.
    const FitsImage image = expose(0.05);
    EXPECT_EQ(image.width(), 512);
}

// The brightness of a frame as one number, for comparing frames before and after a setting
// changes. An empty frame counts as 0 and is not divided by its size.
double meanOf(const std::vector<std::uint8_t> &pixels) {
    double sum = 0;
    for (const std::uint8_t p : pixels)
        sum += p;
    return pixels.empty() ? 0 : sum / static_cast<double>(pixels.size());
}

// One setting to change while the video runs. Both gain and exposureSeconds are set before the
// stream starts; property and element then say which one is moved to after. The before value
// repeats the starting value of the one that changes.
struct StreamChange {
    const char *name;
    const char *property;
    const char *element;
    double before, after;
    double gain, exposureSeconds; // before the change
};

// A setting changed while the video runs is taken by the frames that follow, not set Ok and ignored.
TEST_F(IndiDriver, ASettingChangedMidStreamReachesTheNextFrames) {
    // Both changes make the picture brighter, and the check below relies on that: it looks for
    // frames above the old mean, so a case that darkened the picture would never be noticed.
    const StreamChange cases[] = {
        // The simulated sky's mean at this window: 10.7 at gain 20 and 0.5 s, 26 at gain 90; 6.9 at 0.02 s.
        {"gain", "CCD_GAIN", "GAIN", 20, 90, 20, 0.5},
        {"streaming exposure", "STREAMING_EXPOSURE", "STREAMING_EXPOSURE_VALUE", 0.02, 0.5, 90, 0.02},
    };
    setWindow(512, 384, 256, 192);
    for (const StreamChange &c : cases) {
        SCOPED_TRACE(c.name);
        client_->setNumbers("CCD_GAIN", {{"GAIN", c.gain}});
        client_->setNumbers("STREAMING_EXPOSURE", {{"STREAMING_EXPOSURE_VALUE", c.exposureSeconds}});
        // Both starting values must be in force before the stream is switched on, or the baseline
        // could include frames taken with the settings of the case before.
        ASSERT_TRUE(client_->waitUntil([&] {
            return client_->number("STREAMING_EXPOSURE.STREAMING_EXPOSURE_VALUE") == c.exposureSeconds &&
                   client_->number("CCD_GAIN.GAIN") == c.gain;
        }));
        client_->setSwitch("CCD_VIDEO_STREAM", "STREAM_ON");
        std::vector<double> means;
        for (int i = 0; i < 3; ++i) {
            const auto blob = client_->nextBlob();
            ASSERT_TRUE(blob.has_value()) << joined(client_->messages());
            means.push_back(meanOf(blob->bytes));
        }
        // The brightest of the three is the baseline, so that ordinary variation between frames is
        // not mistaken for the change.
        const double before = *std::max_element(means.begin(), means.end());
        client_->setNumbers(c.property, {{c.element, c.after}});
        ASSERT_TRUE(
            client_->waitUntil([&] { return client_->number(std::string(c.property) + "." + c.element) == c.after; }));
        // The frames already taken or queued (here or on the way to the client) keep the old setting; the ones
        // that follow have the new one. The limit only bounds a test that would otherwise wait for ever.
        bool changed = false;
        const auto limit = std::chrono::steady_clock::now() + 60s;
        while (!changed && std::chrono::steady_clock::now() < limit) {
            const auto blob = client_->nextBlob();
            ASSERT_TRUE(blob.has_value()) << joined(client_->messages());
            // For the gain case the limit is 10.7 x 1.3 + 1, about 14.9, against 26 expected; for
            // the exposure case 6.9 x 1.3 + 1, about 10, against 26 as well. The added 1 keeps
            // some margin even for a very dark frame.
            changed = meanOf(blob->bytes) > before * 1.3 + 1;
        }
        EXPECT_TRUE(changed) << "the frames stayed as dark as before (mean " << before << ")";
        // The new setting must have been taken by the running stream, not by one that stopped over
        // it.
        EXPECT_EQ(client_->state("CCD_VIDEO_STREAM"), "Busy");
        client_->setSwitch("CCD_VIDEO_STREAM", "STREAM_OFF");
        ASSERT_TRUE(client_->waitUntil([&] { return client_->value("CCD_VIDEO_STREAM.STREAM_OFF") == "On"; }));
        // Empties the queue for the next case. A bright frame left from this one, with a mean near
        // 26, would raise the next baseline's limit to about 35, which the changed frames could
        // not reach.
        while (client_->nextBlob(300ms)) {
        }
    }
}

// A camera pulled out mid-stream and plugged in again: the driver says so, and the video goes on by itself.
TEST_F(IndiDriver, TheVideoGoesOnAfterTheCameraWasPulledMidStream) {
    setWindow(512, 384, 256, 192);
    client_->setNumbers("STREAMING_EXPOSURE", {{"STREAMING_EXPOSURE_VALUE", 0.02}});
    // Set before the stream starts, and then waited for, so that the fault is in place from the
    // first frame. Its value is 4 and eight frames are awaited, so the video has to continue
    // beyond the interruption.
    client_->setTexts("SIMULATOR_FAULT", {{"FAULT_NAME", "replug_at_frame"}, {"FAULT_VALUE", "4"}});
    ASSERT_TRUE(client_->waitForState("SIMULATOR_FAULT", "Ok"));
    client_->setSwitch("CCD_VIDEO_STREAM", "STREAM_ON");
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(client_->nextBlob().has_value()) << "frame " << i << "\n" << joined(client_->messages());
    // Copied only after the eighth frame. The driver must have reported both the loss and the
    // return by then, and must not have reported the stream as stopped.
    const std::string messages = joined(client_->messages());
    EXPECT_NE(messages.find("reconnecting"), std::string::npos) << messages;
    EXPECT_NE(messages.find("The camera is back."), std::string::npos) << messages;
    EXPECT_EQ(messages.find("Video stream stopped"), std::string::npos) << messages;
    // The test never switched the stream on a second time, so On shows that the client did not
    // have to act.
    EXPECT_EQ(client_->value("CCD_VIDEO_STREAM.STREAM_ON"), "On");
    client_->setSwitch("CCD_VIDEO_STREAM", "STREAM_OFF");
    ASSERT_TRUE(client_->waitUntil([&] { return client_->value("CCD_VIDEO_STREAM.STREAM_OFF") == "On"; }));
}

// The pixel pitch only describes the optics: the frame and binning in use stay, and so does the next image.
TEST_F(IndiDriver, ThePixelPitchChangesNoFrameOrBinning) {
    setBinning(2);
    setWindow(100, 60, 640, 480);
    client_->setNumbers("CCD_PIXEL_PITCH", {{"PIXEL_SIZE", 4.5}});
    // Once the new pitch shows in CCD_INFO the driver has handled the request, so the checks below
    // see the state after it. 4.5 is exact in binary and can be compared with ==.
    ASSERT_TRUE(client_->waitUntil([&] { return client_->number("CCD_INFO.CCD_PIXEL_SIZE") == 4.5; }))
        << joined(client_->messages());
    EXPECT_EQ(client_->number("CCD_FRAME.X"), 100);
    EXPECT_EQ(client_->number("CCD_FRAME.WIDTH"), 640);
    EXPECT_EQ(client_->number("CCD_BINNING.HOR_BIN"), 2);
    const FitsImage image = expose(0.05);
    // The window of 640 x 480 at binning 2: the image itself shows that the driver still uses
    // both, not only that it displays them.
    EXPECT_EQ(image.width(), 320);
    EXPECT_EQ(image.height(), 240);
    EXPECT_EQ(client_->state("CCD_EXPOSURE"), "Ok");
}

// A second client asking for an exposure while one runs is told so; the first client's exposure goes on and its
// frame is the one that comes.
TEST_F(IndiDriver, AnExposureWhileOneRunsIsRefusedAndTheFirstGoesOn) {
    // Joins a device that the fixture's client has already connected, so it does not connect the
    // camera itself. It must have received the property before it can set it.
    TestClient second(DEVICE);
    ASSERT_TRUE(second.connectTo(server_->port()));
    ASSERT_TRUE(second.waitForProperty("CCD_EXPOSURE"));
    setBinning(2);
    client_->setNumbers("CCD_EXPOSURE", {{"CCD_EXPOSURE_VALUE", 20}});
    ASSERT_TRUE(client_->waitForState("CCD_EXPOSURE", "Busy"));
    // The two times are far apart on purpose: EXPTIME in the frame that arrives tells whose
    // exposure it was, 20 s or 0.01 s.
    second.setNumbers("CCD_EXPOSURE", {{"CCD_EXPOSURE_VALUE", 0.01}});
    ASSERT_TRUE(client_->waitUntil([&] {
        return joined(client_->messages()).find("An exposure is already under way") != std::string::npos;
    })) << joined(client_->messages());
    EXPECT_EQ(client_->blobCount(), 0u) << "the second exposure did not replace the first";
    const auto blob = client_->nextBlob();
    ASSERT_TRUE(blob.has_value());
    std::string error;
    const auto image = readFits(blob->bytes, error);
    ASSERT_TRUE(image.has_value()) << error;
    const auto exposure = image->keyword("EXPTIME");
    ASSERT_TRUE(exposure.has_value());
    EXPECT_NEAR(std::stod(*exposure), 20, 0.01) << "the first client's frame";
    EXPECT_TRUE(client_->waitForState("CCD_EXPOSURE", "Ok"));
}

// A printout, not a timed test (machines are noisy): the video stream's rate at 640 x 480 in real time beside the
// library's own loop on a simulated camera of this process, in turns, so a change of the machine's load falls on both;
// with the driver's own count of where the frames a client missed went. Run it by name with
// --gtest_also_run_disabled_tests.
TEST_F(IndiDriver, DISABLED_VideoStreamRateBesideTheLibrarysOwnLoop) {
    // The frames timed in each round, by both loops.
    constexpr unsigned FRAMES = 300;
    constexpr int ROUNDS = 3;
    // The driver's count of the frames it handed on is a debug message.
    client_->setSwitch("DEBUG", "ENABLE");
    // DEBUG_LEVEL is waited for because it has to be there before it can be set.
    ASSERT_TRUE(client_->waitUntil([&] { return client_->hasProperty("DEBUG_LEVEL"); }));
    client_->setSwitch("DEBUG_LEVEL", "DBG_DEBUG");
    client_->setNumbers("SIMULATOR_SETTINGS", {{"SIM_TIME_SCALE", 1}});
    client_->setTexts("SIMULATOR_FAULT", {{"FAULT_NAME", "test_pattern"}, {"FAULT_VALUE", "1"}});
    ASSERT_TRUE(client_->waitForState("SIMULATOR_FAULT", "Ok"));
    // Centred on the sensor: (2048 - 640) / 2 is 704 and (1536 - 480) / 2 is 528. The library's
    // loop below is given the same window.
    setWindow(704, 528, 640, 480);
    // The stream manager sends at most 10 frames a second by default; every frame is to go out here.
    client_->setNumbers("LIMITS", {{"LIMITS_PREVIEW_FPS", 120}});
    ASSERT_TRUE(client_->waitUntil([&] { return client_->number("LIMITS.LIMITS_PREVIEW_FPS") == 120; }));
    // At 1 ms the exposures alone would allow up to 1000 frames a second, so the figures show
    // mostly the cost of everything around them.
    client_->setNumbers("STREAMING_EXPOSURE", {{"STREAMING_EXPOSURE_VALUE", 0.001}});
    ASSERT_TRUE(
        client_->waitUntil([&] { return client_->number("STREAMING_EXPOSURE.STREAMING_EXPOSURE_VALUE") == 0.001; }));

    // The library's simulator in this process is a different one from the driver's, so it needs
    // the same time scale and test pattern for the two rates to be comparable.
    const auto library = client::Library::load(client::LibraryKind::Simulated);
    library->simulator()->reset(true);
    library->simulator()->setTimeScale(1);
    library->simulator()->setFault("test_pattern", 1);
    // Collects the driver's closing message of each stream so far. Their number tells when the
    // present stream has ended, and the last one holds its count of frames.
    const auto ended = [&] {
        std::vector<std::string> lines;
        for (const std::string &m : client_->messages())
            if (m.find("Video stream ended") != std::string::npos) lines.push_back(m);
        return lines;
    };
    double indiSum = 0, ownSum = 0;
    std::printf("| round | library's loop | INDI video stream | ratio |\n");
    for (int round = 0; round < ROUNDS; ++round) {
        // A frame of the round before still on its way when that stream stopped would start this round's time
        // before this stream's first frame: the queue is emptied until the link has been quiet for a while.
        while (client_->nextBlob(std::chrono::milliseconds(500))) {
        }
        const std::size_t endedBefore = ended().size();
        client_->setSwitch("CCD_VIDEO_STREAM", "STREAM_ON");
        // The clock starts when the first frame has arrived, so starting the stream is not part of
        // the rate. The 300 frames after it span 300 intervals: if they took 5 s, the rate would
        // be 60 a second.
        ASSERT_TRUE(client_->nextBlob().has_value());
        const auto started = std::chrono::steady_clock::now();
        for (unsigned i = 0; i < FRAMES; ++i)
            ASSERT_TRUE(client_->nextBlob().has_value()) << joined(client_->messages());
        const double indi = FRAMES / std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        client_->setSwitch("CCD_VIDEO_STREAM", "STREAM_OFF");
        // Waits for the driver's own closing message and not just for the switch, so that the
        // stream is no longer working when the library's loop is timed next.
        ASSERT_TRUE(client_->waitUntil([&] { return ended().size() > endedBefore; })) << joined(client_->messages());
        const double own = fixtures::libraryLoopRate(library->path(), {704, 528, 640, 480, 1, 1}, FRAMES);
        std::printf("| %d | %.2f/s | %.2f/s | %.1f%% |\n", round + 1, own, indi, 100.0 * indi / own);
        std::printf("|   | %s |\n", ended().back().c_str());
        indiSum += indi;
        ownSum += own;
    }
    // The last figure is the ratio of the two sums, which equals the ratio of the two averages
    // printed before it; it is not the average of the rounds' percentages.
    std::printf("| 640 x 480, 1 ms, %d x %u frames | library's loop %.2f/s | INDI video stream %.2f/s | %.1f%% |\n",
                ROUNDS, FRAMES, ownSum / ROUNDS, indiSum / ROUNDS, 100.0 * indiSum / ownSum);
}

// The camera goes after 100000 bytes, well inside a full frame of 2048 x 1536, that is 3145728
// bytes. The exposure must end in Alert with no partial image sent, and the driver must reconnect
// by itself.
TEST_F(IndiDriver, CameraLeavingTheBusMidFrameAlertsAndTheNextExposureWorks) {
    client_->setTexts("SIMULATOR_FAULT", {{"FAULT_NAME", "unplug_after_bytes"}, {"FAULT_VALUE", "100000"}});
    ASSERT_TRUE(client_->waitForState("SIMULATOR_FAULT", "Ok")) << joined(client_->messages());
    client_->setNumbers("CCD_EXPOSURE", {{"CCD_EXPOSURE_VALUE", 0.1}});
    ASSERT_TRUE(client_->waitForState("CCD_EXPOSURE", "Alert")) << joined(client_->messages());
    EXPECT_EQ(client_->blobCount(), 0u);
    EXPECT_NE(joined(client_->messages()).find("reconnected"), std::string::npos) << joined(client_->messages());

    // The fault is not cleared first. A whole frame, many times longer than 100000 bytes, can come
    // only because the fault acts once.
    const FitsImage image = expose(0.1);
    EXPECT_EQ(image.width(), 2048);
    EXPECT_EQ(image.height(), 1536);
}

// The 30 s exposure is still running when the camera is disconnected. The driver must drop the
// frame, say why, and define CCD_EXPOSURE as Idle when it comes back, since a client that finds it
// Busy would wait for an image that never comes.
TEST_F(IndiDriver, DisconnectDuringAnExposureIsSafe) {
    client_->setNumbers("CCD_EXPOSURE", {{"CCD_EXPOSURE_VALUE", 30}});
    ASSERT_TRUE(client_->waitForState("CCD_EXPOSURE", "Busy"));
    reconnect();
    EXPECT_EQ(client_->blobCount(), 0u);
    EXPECT_EQ(client_->state("CCD_EXPOSURE"), "Idle") << "no property stays Busy after a reconnect";
    EXPECT_NE(joined(client_->messages()).find("Exposure aborted: the camera was disconnected."), std::string::npos);
    const FitsImage image = expose(0.05);
    EXPECT_EQ(image.width(), 2048);
}

// Pulses of 60 s on both axes, so that both are under way at the disconnect. Each axis has its own
// property, and both are checked, as one could be cleared and the other forgotten.
TEST_F(IndiDriver, DisconnectDuringGuidePulsesLeavesNoPropertyBusy) {
    client_->setNumbers("TELESCOPE_TIMED_GUIDE_NS", {{"TIMED_GUIDE_N", 60000}, {"TIMED_GUIDE_S", 0}});
    client_->setNumbers("TELESCOPE_TIMED_GUIDE_WE", {{"TIMED_GUIDE_W", 60000}, {"TIMED_GUIDE_E", 0}});
    ASSERT_TRUE(client_->waitForState("TELESCOPE_TIMED_GUIDE_NS", "Busy"));
    ASSERT_TRUE(client_->waitForState("TELESCOPE_TIMED_GUIDE_WE", "Busy"));
    reconnect();
    EXPECT_EQ(client_->state("TELESCOPE_TIMED_GUIDE_NS"), "Idle");
    EXPECT_EQ(client_->state("TELESCOPE_TIMED_GUIDE_WE"), "Idle");
}

// Checks position and colour against one another using a single red star at a known place on the
// sensor. Its place in the image, converted back to sensor coordinates, shows whether the window
// was cut where it was asked for; the colour at its peak shows whether the pattern fits that cut.
TEST_F(IndiDriver, WindowsAreDeliveredWhereTheClientAskedAndTheCfaNamesTheStarRed) {
    client_->setTexts("SIMULATOR_FAULT", {{"FAULT_NAME", "red_star"}, {"FAULT_VALUE", "1"}});
    ASSERT_TRUE(client_->waitForState("SIMULATOR_FAULT", "Ok")) << joined(client_->messages());
    client_->setNumbers("CCD_GAIN", {{"GAIN", 0}});
    ASSERT_TRUE(client_->waitForState("CCD_GAIN", "Ok"));
    // The windows differ in parity, size and binning but all cover columns 1001 to 1041 and rows
    // 751 to 787. A new case has to contain the star too, or no light is found.
    const WindowCase cases[] = {
        {"even", 992, 736, 64, 64, 1, 64, 64, "GRBG"},
        {"odd column", 993, 736, 64, 64, 1, 64, 64, "RGGB"},
        {"odd row", 992, 737, 65, 63, 1, 65, 63, "BGGR"},
        {"odd both", 1001, 751, 41, 37, 1, 41, 37, "GBRG"},
        {"binned", 960, 704, 128, 128, 2, 64, 64, "GRBG"},
        {"binned odd", 962, 706, 128, 128, 2, 64, 64, "GBRG"},
        {"binned odd start", 963, 707, 130, 126, 2, 65, 63, "GBRG"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        setBinning(c.binning);
        setWindow(c.x, c.y, c.width, c.height);
        const FitsImage image = expose(0.3);
        // Fatal, because the centroid below reads the pixels by this width and height.
        ASSERT_EQ(image.width(), c.imageWidth);
        ASSERT_EQ(image.height(), c.imageHeight);
        EXPECT_EQ(image.keyword("BAYERPAT"), c.pattern);
        EXPECT_EQ(client_->value("CCD_CFA.CFA_TYPE"), c.pattern);
        const auto star = test::lightCentroid(image.pixels, static_cast<unsigned>(image.width()),
                                              static_cast<unsigned>(image.height()));
        ASSERT_TRUE(star.has_value());
        const auto binning = static_cast<unsigned>(c.binning);
        // In sensor pixels. At binning 2 an image pixel is two sensor pixels wide, so the same 0.3
        // of an image pixel becomes 0.6. Both are below 1, so a window delivered one sensor pixel
        // off fails.
        const double tolerance = binning == 2 ? 0.6 : 0.3;
        EXPECT_NEAR(test::sensorColumn(star->x, static_cast<unsigned>(c.x), binning), test::RED_STAR_SENSOR_X,
                    tolerance);
        EXPECT_NEAR(test::sensorRow(star->y, static_cast<unsigned>(c.y), binning), test::RED_STAR_SENSOR_Y, tolerance);
        // At a given place in the 2 x 2 cell exactly one of the four patterns has red, so a wrong
        // pattern name would read G or B at the star's peak.
        EXPECT_EQ(test::colourAt(c.pattern, star->peakX, star->peakY), 'R');
    }
}

// For each value the driver must answer Alert and keep the number it had. After each refusal a
// good value brings the property back to Ok.
TEST_F(IndiDriver, NumbersTheCameraCannotTakeAreRefusedAndLeaveThePropertyAsItWas) {
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char *property;
        const char *element;
        double value;
    };
    // Four kinds of bad value: not a number, infinite, not whole where a whole number is needed,
    // and outside the range. 1e309 is too large for a double, so strtod returns infinity for it,
    // as it would for a client's text.
    const Case cases[] = {
        {"CCD_GAIN", "GAIN", nan},
        {"CCD_GAIN", "GAIN", 12.5},
        {"CCD_GAIN", "GAIN", -1},
        {"CCD_GAIN", "GAIN", 101},
        {"CCD_CHANNEL_GAINS", "GAIN_RED", nan},
        {"CCD_VBLANK", "VBLANK", inf},
        {"CCD_VBLANK", "VBLANK", 2.5},
        {"CCD_PIXEL_PITCH", "PIXEL_SIZE", nan},
        {"CCD_PIXEL_PITCH", "PIXEL_SIZE", std::strtod("1e309", nullptr)},
        {"CCD_BINNING", "HOR_BIN", 1.5},
        {"CCD_BINNING", "HOR_BIN", nan},
        {"CCD_FRAME", "X", 100.6},
        {"CCD_FRAME", "WIDTH", -inf},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.property) + "." + c.element + " = " + std::to_string(c.value));
        const double before = client_->number(std::string(c.property) + "." + c.element);
        client_->setNumbers(c.property, {{c.element, c.value}});
        ASSERT_TRUE(client_->waitForState(c.property, "Alert")) << joined(client_->messages());
        // The value is compared with the one read before the request, so the refused number must
        // not have been echoed even though the state did change.
        EXPECT_EQ(client_->number(std::string(c.property) + "." + c.element), before);
        // Set back to Ok by a good value, so the next case sees its own answer.
        const std::string property = c.property;
        // Binning and frame are sent back with all their elements; the other properties need only
        // the one that was tried. The vertical binning takes the horizontal value, as the two are
        // equal in this test.
        if (property == "CCD_BINNING") {
            client_->setNumbers(c.property, {{"HOR_BIN", before}, {"VER_BIN", before}});
        } else if (property == "CCD_FRAME") {
            std::vector<std::pair<std::string, double>> frame;
            // Read from the client, which still holds the values in force because the refusal left
            // them alone.
            for (const char *element : {"X", "Y", "WIDTH", "HEIGHT"})
                frame.emplace_back(element, client_->number(property + "." + element));
            client_->setNumbers(c.property, frame);
        } else {
            client_->setNumbers(c.property, {{c.element, before}});
        }
        ASSERT_TRUE(client_->waitForState(c.property, "Ok")) << joined(client_->messages());
    }
    EXPECT_NE(joined(client_->messages()).find("Refused: the gain must"), std::string::npos);

    // An exposure of NaN, or longer than the camera takes, is refused, not taken as 0 s.
    for (const double seconds : {nan, 61.0, -inf}) {
        client_->setNumbers("CCD_EXPOSURE", {{"CCD_EXPOSURE_VALUE", seconds}});
        ASSERT_TRUE(client_->waitForState("CCD_EXPOSURE", "Alert")) << seconds;
        EXPECT_EQ(client_->blobCount(), 0u);
    }
    // The FITS keywords do not depend on the pixel pitch or any other setting being valid.
    const FitsImage image = expose(0.05);
    // The whole unbinned sensor, as on connecting: none of the refused windows or binnings left a
    // trace in the image.
    EXPECT_EQ(image.keyword("BAYERPAT"), "GRBG");
    EXPECT_EQ(image.keyword("XBINNING"), "1");
}

// Exposures from 0 to 0.1 s are aborted after 0 to 6 ms. The two cycles of 6 and 7 steps give 42
// different pairs, so the 60 rounds cover them all, in the same order on each run; only the
// machine's timing varies.
TEST_F(IndiDriver, AnAbortAtAnyPointEndsTheExposureForGood) {
    // Aborts at random points: before the frame starts, during it, near its end and during its read-out.
    for (int i = 0; i < 60; ++i) {
        SCOPED_TRACE(i);
        const double seconds = 0.02 * (i % 6);
        client_->setNumbers("CCD_EXPOSURE", {{"CCD_EXPOSURE_VALUE", seconds}});
        std::this_thread::sleep_for(std::chrono::milliseconds(i % 7));
        client_->setSwitch("CCD_ABORT_EXPOSURE", "ABORT");
        ASSERT_TRUE(client_->waitUntil([&] {
            const auto state = client_->state("CCD_EXPOSURE");
            // Ok is right as well: a short exposure may have been finished before its abort
            // arrived.
            return state == "Idle" || state == "Ok";
        })) << client_->state("CCD_EXPOSURE");
    }
    // Nothing of any of them sets the exposure Busy again.
    roundTrip();
    const auto state = client_->state("CCD_EXPOSURE");
    EXPECT_TRUE(state == "Idle" || state == "Ok") << state;
    // The frames of exposures that ended before their abort came are uploaded on libindi's own thread and may still
    // be on their way on a busy machine: taken until none has come for a while.
    while (client_->nextBlob(std::chrono::milliseconds(1500))) {
    }
    // Counted after the queue has gone quiet, so that the last check can demand exactly one more
    // image.
    const std::size_t blobs = client_->blobCount();
    const FitsImage image = expose(0.02);
    EXPECT_EQ(image.width(), 2048);
    // One exposure, one frame: none of the aborted ones comes after it.
    EXPECT_FALSE(client_->nextBlob(std::chrono::milliseconds(500)).has_value());
    EXPECT_EQ(client_->blobCount(), blobs + 1);
}

// Saves three settings, reconnects and expects them back. The last image shows that the camera
// itself was given the gain again, not only the client's display.
TEST_F(IndiDriver, SettingsSavedInTheConfigurationComeBackOnConnect) {
    client_->setNumbers("CCD_CHANNEL_GAINS", {{"GAIN_RED", 20}, {"GAIN_GREEN", 35}, {"GAIN_BLUE", 60}});
    client_->setNumbers("CCD_PIXEL_PITCH", {{"PIXEL_SIZE", 4.5}});
    client_->setSwitch("GUIDE_REVERSE", "REVERSE_WE", true);
    // The save writes the settings as they are at that moment, so the reversal must be in force
    // before it is asked for.
    ASSERT_TRUE(client_->waitUntil([&] { return client_->value("GUIDE_REVERSE.REVERSE_WE") == "On"; }));
    client_->setSwitch("CONFIG_PROCESS", "CONFIG_SAVE");
    ASSERT_TRUE(client_->waitForState("CONFIG_PROCESS", "Ok"));

    reconnect();
    // reconnect() returns once GUIDE_REVERSE exists, and the saved values may come a little later,
    // so the first of them is waited for.
    EXPECT_TRUE(client_->waitUntil([&] { return client_->number("CCD_CHANNEL_GAINS.GAIN_BLUE") == 60; }));
    EXPECT_EQ(client_->number("CCD_CHANNEL_GAINS.GAIN_RED"), 20);
    EXPECT_EQ(client_->number("CCD_GAIN.GAIN"), 35) << "the single gain follows green";
    EXPECT_EQ(client_->value("GUIDE_REVERSE.REVERSE_WE"), "On");
    EXPECT_NEAR(client_->number("CCD_INFO.CCD_PIXEL_SIZE"), 4.5, 1e-6);
    const FitsImage image = expose(0.05);
    EXPECT_EQ(image.keyword("GAIN"), "35");
}

// In this mode no image is sent to the client, so expose() cannot be used; the test waits for the
// path of the file and reads it from the disk.
TEST_F(IndiDriver, LocalUploadWritesTheFitsFile) {
    const std::string folder = server_->workDir() + "/frames";
    std::filesystem::create_directories(folder);
    client_->setTexts("UPLOAD_SETTINGS", {{"UPLOAD_DIR", folder}, {"UPLOAD_PREFIX", "night_XXX"}});
    client_->setSwitch("UPLOAD_MODE", "UPLOAD_LOCAL");
    ASSERT_TRUE(client_->waitUntil([&] { return client_->value("UPLOAD_MODE.UPLOAD_LOCAL") == "On"; }));
    client_->setNumbers("CCD_EXPOSURE", {{"CCD_EXPOSURE_VALUE", 0.05}});
    // An absent value counts as empty here, so the wait ends only when a path is really there, and
    // the dereference below can rely on it.
    ASSERT_TRUE(client_->waitUntil([&] { return client_->value("CCD_FILE_PATH.FILE_PATH").value_or("") != ""; }))
        << joined(client_->messages());
    const std::string path = *client_->value("CCD_FILE_PATH.FILE_PATH");
    EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(folder));
    std::string error;
    const auto image = readFitsFile(path, error);
    ASSERT_TRUE(image.has_value()) << error;
    EXPECT_EQ(image->width(), 2048);
    EXPECT_EQ(image->keyword("BAYERPAT"), "GRBG");
    EXPECT_EQ(client_->blobCount(), 0u);
}

// Gives the bare names, hidden files included, since directory_iterator leaves out only the
// entries . and .. themselves. The order is unspecified; that does not matter to the callers,
// which expect one file at most.
std::vector<std::string> filesIn(const std::string &folder) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// Looks within each message separately, so a text split over two messages is not found.
bool mentions(const std::vector<std::string> &messages, const std::string &text) {
    for (const auto &m : messages)
        if (m.find(text) != std::string::npos) return true;
    return false;
}

// A full frame's FITS file is over 3 MB: on a 1 MB disk it cannot be written, a 256x256 window's can.
TEST_F(IndiDriver, ALocalCopyThatCannotBeWrittenWholeAlertsAndLeavesNoFile) {
    // Mounting depends on what the system permits, so where it is not allowed the test is skipped
    // and does not fail.
    if (!IndiServer::canMountSmallDisk()) GTEST_SKIP() << "this system lets no test mount a small disk";
    // The folder has to exist before the restart, because the disk is mounted on it.
    const std::string folder = server_->workDir() + "/frames";
    std::filesystem::create_directories(folder);
    // 1 << 20 is 1048576 bytes. A full frame has 3145728 bytes of pixels and cannot fit; the
    // window of 256 x 256 used at the end has 65536.
    restartWithSmallDisk(folder, 1 << 20);
    client_->setTexts("UPLOAD_SETTINGS", {{"UPLOAD_DIR", folder}, {"UPLOAD_PREFIX", "night_XXX"}});
    // The system's own text for a full disk, which the driver's message must contain so that the
    // user learns the reason.
    const std::string full = std::strerror(ENOSPC);
    // The path by which this process reaches the folder on the small disk. The driver is given the
    // plain folder, while the test lists and reads files through visiblePath.
    const std::string seen = server_->visiblePath(folder);

    for (const std::string mode : {"UPLOAD_LOCAL", "UPLOAD_BOTH"}) {
        SCOPED_TRACE(mode);
        client_->setSwitch("UPLOAD_MODE", mode);
        ASSERT_TRUE(client_->waitUntil([&] { return client_->value("UPLOAD_MODE." + mode) == "On"; }));
        const std::size_t blobs = client_->blobCount();
        // Drops the states of the round before, so that the count of Ok below concerns this
        // exposure alone.
        client_->clearStateHistory("CCD_EXPOSURE");
        client_->setNumbers("CCD_EXPOSURE", {{"CCD_EXPOSURE_VALUE", 0.05}});
        ASSERT_TRUE(client_->waitUntil([&] { return client_->state("CCD_EXPOSURE") == "Alert"; }))
            << joined(client_->messages());
        const auto history = client_->stateHistory("CCD_EXPOSURE");
        // The final Alert is not enough: an Ok before it would already have told a client that the
        // file was there.
        EXPECT_EQ(std::count(history.begin(), history.end(), "Ok"), 0) << "reported done: " << joined(history);
        EXPECT_TRUE(mentions(client_->messages(), full)) << joined(client_->messages());
        EXPECT_FALSE(mentions(client_->messages(), "Image saved")) << joined(client_->messages());
        EXPECT_EQ(client_->state("CCD_FILE_PATH"), "Alert");
        EXPECT_EQ(filesIn(seen), std::vector<std::string>{}) << "nothing partial is left, not even hidden";
        if (mode == "UPLOAD_BOTH") {
            // The client's copy does not depend on the disk.
            ASSERT_TRUE(client_->waitUntil([&] { return client_->blobCount() == blobs + 1; }));
            // Takes the image out of the queue as well as checking it, so the failed local copy is
            // shown not to have harmed the one sent to the client.
            const auto blob = client_->nextBlob();
            ASSERT_TRUE(blob.has_value());
            std::string error;
            const auto image = readFits(blob->bytes, error);
            ASSERT_TRUE(image.has_value()) << error;
            EXPECT_EQ(image->width(), 2048);
        } else {
            EXPECT_EQ(client_->blobCount(), blobs);
        }
    }

    // What fits is saved whole, under the name libindi gives it, and only then reported.
    client_->setSwitch("UPLOAD_MODE", "UPLOAD_LOCAL");
    ASSERT_TRUE(client_->waitUntil([&] { return client_->value("UPLOAD_MODE.UPLOAD_LOCAL") == "On"; }));
    setWindow(0, 0, 256, 256);
    client_->setNumbers("CCD_EXPOSURE", {{"CCD_EXPOSURE_VALUE", 0.05}});
    // Waits for Ok itself, after which the path, the file and the message must all be in place
    // without further waiting.
    ASSERT_TRUE(client_->waitForState("CCD_EXPOSURE", "Ok")) << joined(client_->messages());
    EXPECT_EQ(client_->state("CCD_FILE_PATH"), "Ok");
    const std::string path = client_->value("CCD_FILE_PATH.FILE_PATH").value_or("");
    // XXX in the prefix becomes a running number. It is 001 although two exposures came before, so
    // the failed ones used up no number.
    EXPECT_EQ(path, folder + "/night_001.fits");
    EXPECT_EQ(filesIn(seen), std::vector<std::string>{"night_001.fits"});
    std::string error;
    const auto image = readFitsFile(server_->visiblePath(path), error);
    ASSERT_TRUE(image.has_value()) << error;
    EXPECT_EQ(image->width(), 256);
    EXPECT_NEAR(std::stod(image->keyword("EXPTIME").value_or("0")), 0.05, 1e-9) << "this exposure's own time";
    EXPECT_TRUE(mentions(client_->messages(), "Image saved to " + path)) << joined(client_->messages());
}

} // namespace
} // namespace korvelux::indi_test
