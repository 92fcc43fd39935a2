// server_exposure_test.cpp: exposures through the server: images as JSON and ImageBytes against the simulated
// camera's test pattern, Bayer offsets, camera state and progress, abort, and SIGTERM mid-exposure.
#include "server_process.h"
#include "star_centre.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <regex>
#include <thread>

namespace korvelux::alpaca::test {
namespace {

using nlohmann::json;

// Runs the server as a separate process and checks its HTTP answers against what the simulated
// camera should produce. The usual path is to connect, set binning and window, start an exposure,
// poll until it ends, then read the image or the state. A fixture gives a test its own connected
// server; tests that need other arguments, or that end the server, start one themselves. Durations
// are camera time, which passes 20 times faster than the clock.
enum State { IDLE = 0, EXPOSING = 2, READING = 3, DOWNLOAD = 4, ERROR = 5 };

// googletest builds a new fixture object for each test, so settings never carry over from one to
// the next. The server must stay declared before the client: members are initialised in that
// order, and the client needs the server's port.
class ServerExposure : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(client_.put("connected", "Connected=true")["ErrorNumber"], 0); }
    ServerProcess server_;
    AlpacaClient client_{server_.port()};
};

// Reads a little-endian number from its highest byte down, whatever the machine's own byte order:
// 2C 01 00 00 gives 0x12C, or 300. The cast to unsigned char keeps a negative char from spilling
// ones into the higher bytes.
std::int32_t get32(const std::string &bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return static_cast<std::int32_t>(v);
}

TEST_F(ServerExposure, SubframesAtBothBinningsMatchTheTestPatternAsJsonAndAsImageBytes) {
    // Start and size count binned pixels, so 1024 x 768 at binning 2 is again the whole sensor.
    // Width and height differ in each case, so an image with swapped axes fails the size checks.
    const struct {
        int bin, startX, startY, numX, numY;
    } cases[] = {
        {1, 0, 0, 2048, 1536}, // the whole sensor
        {1, 101, 37, 300, 200},
        {2, 10, 5, 101, 77},
        {2, 0, 0, 1024, 768},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("bin " + std::to_string(c.bin) + " at " + std::to_string(c.startX) + "," +
                     std::to_string(c.startY) + " size " + std::to_string(c.numX) + " x " + std::to_string(c.numY));
        ASSERT_EQ(client_.put("binx", "BinX=" + std::to_string(c.bin))["ErrorNumber"], 0);
        client_.put("startx", "StartX=" + std::to_string(c.startX));
        client_.put("starty", "StartY=" + std::to_string(c.startY));
        client_.put("numx", "NumX=" + std::to_string(c.numX));
        client_.put("numy", "NumY=" + std::to_string(c.numY));
        const json started = client_.put("startexposure", "Duration=0.01&Light=true");
        ASSERT_EQ(started["ErrorNumber"], 0) << started.dump();
        ASSERT_TRUE(client_.waitForImage()) << server_.output();
        EXPECT_DOUBLE_EQ(client_.get("lastexposureduration")["Value"].get<double>(), 0.01);

        const json array = client_.get("imagearray");
        ASSERT_EQ(array["ErrorNumber"], 0);
        EXPECT_EQ(array["Type"], 2);
        EXPECT_EQ(array["Rank"], 2);
        const json &value = array["Value"];
        // The outer array has one entry for each x and the inner ones run down y, so pixel (x, y)
        // is value[x][y].
        ASSERT_EQ(value.size(), static_cast<std::size_t>(c.numX));
        ASSERT_EQ(value[0].size(), static_cast<std::size_t>(c.numY));

        // raw() adds no transaction number of its own, so the 42 in the query is the one expected
        // back at offset 8. The Accept header asks for binary instead of JSON.
        const auto bytes = client_.raw("GET", "/api/v1/camera/0/imagearray?ClientTransactionID=42", {},
                                       {{"Accept", "application/imagebytes"}});
        ASSERT_TRUE(bytes);
        ASSERT_EQ(bytes->status, 200);
        EXPECT_EQ(bytes->get_header_value("Content-Type"), "application/imagebytes");
        const std::string &b = bytes->body;
        // One byte for each pixel follows a 44-byte header, so 300 x 200 makes 60,044 bytes.
        // Asserted first, because the reads below index the body without further checks.
        ASSERT_EQ(b.size(), 44u + static_cast<std::size_t>(c.numX) * c.numY);
        EXPECT_EQ(get32(b, 0), 1);
        EXPECT_EQ(get32(b, 4), 0);
        EXPECT_EQ(get32(b, 8), 42);
        EXPECT_EQ(get32(b, 16), 44);
        EXPECT_EQ(get32(b, 20), 2);
        EXPECT_EQ(get32(b, 24), 6);
        EXPECT_EQ(get32(b, 28), 2);
        EXPECT_EQ(get32(b, 32), c.numX);
        EXPECT_EQ(get32(b, 36), c.numY);

        // The camera's test pattern: image pixel (x, y) of frame n is (x + 3y + n) mod 256, x across, y down.
        const unsigned n = value[0][0].get<unsigned>();
        // At pixel (0, 0) the pattern is n mod 256 alone, so the first value serves as the frame
        // number. With n = 5, pixel (10, 20) must read 10 + 60 + 5 = 75. Coordinates count from
        // the image's own corner, so StartX and StartY do not enter.
        unsigned mismatches = 0;
        for (int x = 0; x < c.numX && mismatches < 5; ++x)
            for (int y = 0; y < c.numY && mismatches < 5; ++y) {
                const unsigned expected = (static_cast<unsigned>(x) + 3u * static_cast<unsigned>(y) + n) % 256u;
                const unsigned fromJson =
                    value[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)].get<unsigned>();
                // Columns follow one another: with numY = 200, pixel (2, 3) sits at 44 + 2 * 200 +
                // 3 = 447.
                const unsigned fromBytes = static_cast<unsigned char>(
                    b[44 + static_cast<std::size_t>(x) * c.numY + static_cast<std::size_t>(y)]);
                if (fromJson != expected || fromBytes != expected) {
                    ++mismatches;
                    ADD_FAILURE() << "pixel " << x << "," << y << ": JSON " << fromJson << ", ImageBytes " << fromBytes
                                  << ", expected " << expected;
                }
            }
    }
}

TEST_F(ServerExposure, BayerOffsetsFollowTheSubframesFirstRow) {
    // The sensor's mosaic starts green/red on even rows and blue/green on odd ones: GRBG is RGGB moved one column,
    // BGGR is RGGB moved one column and one row.
    // The subframe starts exactly where asked, so an odd column gives RGGB or GBRG; at binning 2 the binned
    // sensor is a mosaic of the same pattern.
    const struct {
        // Red lies on odd columns and even rows of the sensor, so offsetX is (startX + 1) mod 2
        // and offsetY is startY mod 2. Start (3, 5) gives (0, 1), at binning 2 as well.
        int bin, startX, startY, offsetX, offsetY;
    } cases[] = {{1, 0, 0, 1, 0}, {1, 0, 1, 1, 1}, {1, 0, 36, 1, 0}, {1, 0, 37, 1, 1}, {1, 1, 0, 0, 0},
                 {1, 1, 1, 0, 1}, {2, 0, 0, 1, 0}, {2, 1, 0, 0, 0},  {2, 3, 5, 0, 1},  {2, 2, 2, 1, 0}};
    EXPECT_EQ(client_.get("sensortype")["Value"], 2);
    for (const auto &c : cases) {
        SCOPED_TRACE("bin " + std::to_string(c.bin) + " at " + std::to_string(c.startX) + "," +
                     std::to_string(c.startY));
        // No exposure is taken here: the offsets must follow the settings alone.
        client_.put("binx", "BinX=" + std::to_string(c.bin));
        client_.put("numx", "NumX=100");
        client_.put("numy", "NumY=100");
        client_.put("startx", "StartX=" + std::to_string(c.startX));
        client_.put("starty", "StartY=" + std::to_string(c.startY));
        EXPECT_EQ(client_.get("bayeroffsetx")["Value"], c.offsetX);
        EXPECT_EQ(client_.get("bayeroffsety")["Value"], c.offsetY);
    }
}

TEST_F(ServerExposure, StateAndPercentDuringAnExposure) {
    EXPECT_EQ(client_.get("camerastate")["Value"], IDLE);
    EXPECT_EQ(client_.get("imageready")["Value"], false);
    // 40 s of camera time: two seconds at the test's speed.
    ASSERT_EQ(client_.put("startexposure", "Duration=40&Light=false")["ErrorNumber"], 0);
    bool sawExposing = false;
    int lastPercent = 0;
    bool ready = false;
    for (int i = 0; i < 3000 && !ready; ++i) { // bounded: a minute at most
        // Read in this order, a frame that ends between the reads can only make ready false and the state idle.
        ready = client_.get("imageready")["Value"];
        const int state = client_.get("camerastate")["Value"];
        const int percent = client_.get("percentcompleted")["Value"];
        // The error state fails here. Idle is allowed, because the frame may end just after
        // imageready was read as false.
        EXPECT_TRUE(state == EXPOSING || state == READING || state == DOWNLOAD || state == IDLE) << state;
        EXPECT_GE(percent, 0);
        EXPECT_LE(percent, 100);
        // Progress may only grow while exposing. As imageready was read before the state, a true
        // value here would mean that an image was offered while its exposure still ran.
        if (state == EXPOSING) {
            sawExposing = true;
            EXPECT_GE(percent, lastPercent);
            lastPercent = percent;
            EXPECT_FALSE(ready);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Without this, a loop that never caught the exposure would pass, since the checks for that
    // state would not have run.
    EXPECT_TRUE(sawExposing);
    EXPECT_GT(lastPercent, 0); // progress was reported while exposing
    ASSERT_TRUE(ready);
    EXPECT_EQ(client_.get("camerastate")["Value"], IDLE);
    EXPECT_EQ(client_.get("percentcompleted")["Value"], 100);
    // The duration comes back in camera time, not as the two seconds that passed on the clock.
    EXPECT_DOUBLE_EQ(client_.get("lastexposureduration")["Value"].get<double>(), 40.0);
    const std::string start = client_.get("lastexposurestarttime")["Value"];
    EXPECT_TRUE(std::regex_match(start, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})"))) << start;
}

TEST_F(ServerExposure, AbortEndsTheExposureWithoutAnImageAndTheNextOneWorks) {
    // At the test's speed 60 s last three seconds, which leaves time to read the state before the
    // abort.
    ASSERT_EQ(client_.put("startexposure", "Duration=60&Light=true")["ErrorNumber"], 0);
    EXPECT_EQ(client_.get("camerastate")["Value"], EXPOSING);
    ASSERT_EQ(client_.put("abortexposure")["ErrorNumber"], 0);
    EXPECT_EQ(client_.get("camerastate")["Value"], IDLE);
    EXPECT_EQ(client_.get("imageready")["Value"], false);
    // The refusal arrives as an error number inside an HTTP 200 answer; get() would throw on any
    // other status.
    EXPECT_EQ(client_.get("imagearray")["ErrorNumber"], 0x40B);
    // Abort with nothing to abort is harmless.
    EXPECT_EQ(client_.put("abortexposure")["ErrorNumber"], 0);
    client_.put("numx", "NumX=64");
    client_.put("numy", "NumY=32");
    ASSERT_EQ(client_.put("startexposure", "Duration=0.01&Light=true")["ErrorNumber"], 0);
    EXPECT_TRUE(client_.waitForImage()) << server_.output();
}

TEST_F(ServerExposure, DisconnectMidExposureEndsItAndReconnectStartsAfresh) {
    // These differ from the defaults, so the 1 and 2048 read after reconnecting prove a reset.
    client_.put("binx", "BinX=2");
    client_.put("numx", "NumX=1024");
    client_.put("numy", "NumY=768");
    ASSERT_EQ(client_.put("startexposure", "Duration=60&Light=true")["ErrorNumber"], 0);
    ASSERT_EQ(client_.put("connected", "Connected=false")["ErrorNumber"], 0);
    EXPECT_EQ(client_.get("connected")["Value"], false);
    ASSERT_EQ(client_.put("connect")["ErrorNumber"], 0);
    // Nothing polls for completion here: the connection must be finished by the time connect is
    // answered.
    EXPECT_EQ(client_.get("connecting")["Value"], false);
    EXPECT_EQ(client_.get("camerastate")["Value"], IDLE);
    EXPECT_EQ(client_.get("binx")["Value"], 1);
    EXPECT_EQ(client_.get("numx")["Value"], 2048);
    EXPECT_EQ(client_.get("imageready")["Value"], false);
    ASSERT_EQ(client_.put("disconnect")["ErrorNumber"], 0);
    EXPECT_EQ(client_.get("camerastate")["ErrorNumber"], 0x407);
}

std::vector<std::string> withFault(const std::string &fault) {
    std::vector<std::string> arguments = defaultServerArguments();
    arguments.insert(arguments.end(), {"--sim-fault", fault});
    return arguments;
}

// The simulated red star at sensor pixel (1024.5, 768.5) lies where a client computes it from StartX and StartY
// (binned pixels), and the Bayer offsets name its pixel red.
TEST(ServerWindows, TheStarLiesWhereTheSubframeSaysAndTheBayerOffsetsNameItRed) {
    // The arguments are spelled out because the default ones select the test pattern instead of
    // the star.
    ServerProcess server({"--simulate", "--bind", "127.0.0.1", "--port", "0", "--discovery-port", "0", "--sim-speed",
                          "20", "--sim-fault", "red_star=1"});
    AlpacaClient client(server.port());
    ASSERT_EQ(client.put("connected", "Connected=true")["ErrorNumber"], 0);
    ASSERT_EQ(client.put("gain", "Gain=0")["ErrorNumber"], 0);
    const struct {
        // Odd and even starts make both offsets take both values. At binning 1, start (992, 736)
        // puts the star at (32.5, 32.5) in the window; at binning 2 it lies at binned column
        // 512.25, so start 480 gives 32.25.
        int bin, startX, startY, numX, numY;
    } cases[] = {{1, 992, 736, 64, 64}, {1, 993, 737, 63, 65}, {1, 979, 751, 80, 37},
                 {2, 480, 352, 64, 64}, {2, 481, 353, 63, 65}, {2, 469, 350, 70, 70}};
    for (const auto &c : cases) {
        SCOPED_TRACE("bin " + std::to_string(c.bin) + " at " + std::to_string(c.startX) + "," +
                     std::to_string(c.startY));
        client.put("binx", "BinX=" + std::to_string(c.bin));
        client.put("numx", "NumX=" + std::to_string(c.numX));
        client.put("numy", "NumY=" + std::to_string(c.numY));
        client.put("startx", "StartX=" + std::to_string(c.startX));
        client.put("starty", "StartY=" + std::to_string(c.startY));
        ASSERT_EQ(client.put("startexposure", "Duration=0.3&Light=true")["ErrorNumber"], 0);
        ASSERT_TRUE(client.waitForImage()) << server.output();
        const auto bytes = client.raw("GET", "/api/v1/camera/0/imagearray", {}, {{"Accept", "application/imagebytes"}});
        ASSERT_TRUE(bytes);
        const std::string &b = bytes->body;
        ASSERT_EQ(b.size(), 44u + static_cast<std::size_t>(c.numX) * c.numY);
        // ImageBytes holds columns one after the other; rows of the image, as the star finder takes them.
        std::vector<std::uint8_t> rows(static_cast<std::size_t>(c.numX) * c.numY);
        // In the 63 x 65 case pixel (2, 3) moves from byte 44 + 2 * 65 + 3 = 177 to index 3 * 63 +
        // 2 = 191.
        for (int x = 0; x < c.numX; ++x)
            for (int y = 0; y < c.numY; ++y)
                rows[static_cast<std::size_t>(y) * c.numX + x] =
                    static_cast<std::uint8_t>(b[44 + static_cast<std::size_t>(x) * c.numY + y]);
        const auto star =
            korvelux::test::lightCentroid(rows, static_cast<unsigned>(c.numX), static_cast<unsigned>(c.numY));
        ASSERT_TRUE(star.has_value());
        // In sensor pixels: binned pixel i lies at sensor pixel 2i.
        EXPECT_NEAR(c.bin * (c.startX + star->x), korvelux::test::RED_STAR_SENSOR_X, c.bin == 2 ? 0.6 : 0.3);
        // At binning 2 the tolerance of 0.6 sensor pixels is 0.3 of a binned pixel, the same share
        // as at binning 1.
        EXPECT_NEAR(c.bin * (c.startY + star->y), korvelux::test::RED_STAR_SENSOR_Y, c.bin == 2 ? 0.6 : 0.3);
        // Offsets of the red site in the first 2 x 2 cell.
        const int offsetX = client.get("bayeroffsetx")["Value"];
        const int offsetY = client.get("bayeroffsety")["Value"];
        // The brightest pixel must be a red site, so its parity within the window equals the
        // offsets. Red at sensor (1025, 768) is (33, 32) from start (992, 736), giving (1, 0), and
        // (32, 31) from (993, 737), giving (0, 1).
        EXPECT_EQ(static_cast<int>(star->peakX % 2), offsetX);
        EXPECT_EQ(static_cast<int>(star->peakY % 2), offsetY);
    }
}

// A camera that is not there, or a frame that does not arrive, is reported as such, never as success.
TEST(ServerCameraFailures, NoCameraAndALostFrameAreReported) {
    {
        ServerProcess server(withFault("no_camera=1"));
        AlpacaClient client(server.port());
        const json answer = client.put("connected", "Connected=true");
        EXPECT_EQ(answer["ErrorNumber"], 0x500);
        EXPECT_FALSE(answer["ErrorMessage"].get<std::string>().empty());
        EXPECT_EQ(client.get("connected")["Value"], false);
    }
    // One server has to fail the first exposure and complete the second, so the test counts on the
    // fault striking once.
    ServerProcess server(withFault("unplug_after_bytes=1000"));
    AlpacaClient client(server.port());
    ASSERT_EQ(client.put("connected", "Connected=true")["ErrorNumber"], 0);
    ASSERT_EQ(client.put("startexposure", "Duration=0.01&Light=true")["ErrorNumber"], 0);
    int state = EXPOSING;
    // Idle ends the wait too, so an exposure that finished without an error fails the check below
    // at once instead of after a minute.
    for (int i = 0; i < 3000 && state != ERROR && state != IDLE; ++i) { // a minute at most
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        state = client.get("camerastate")["Value"];
    }
    EXPECT_EQ(state, ERROR) << server.output();
    EXPECT_EQ(client.get("imageready")["Value"], false);
    // The download says why the exposure failed, and that the camera is back.
    const json failed = client.get("imagearray");
    EXPECT_EQ(failed["ErrorNumber"], 0x500);
    EXPECT_NE(failed["ErrorMessage"].get<std::string>().find("the camera was reconnected"), std::string::npos)
        << failed["ErrorMessage"];
    EXPECT_NE(server.output().find("exposure failed"), std::string::npos);

    // The next exposure works without the client connecting again.
    ASSERT_EQ(client.put("startexposure", "Duration=0.01&Light=true")["ErrorNumber"], 0);
    // Unlike waitForImage, this loop does not give up in the error state, so a state left from the
    // failed exposure cannot end it early.
    bool ready = false;
    for (int i = 0; i < 3000 && !ready; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ready = client.get("imageready")["Value"];
    }
    EXPECT_TRUE(ready) << server.output();
    EXPECT_EQ(client.get("camerastate")["Value"], IDLE);
}

TEST(ServerShutdown, SigtermMidExposureClosesTheCameraAndExitsZero) {
    for (const int signal : {SIGTERM, SIGINT}) {
        ServerProcess server;
        AlpacaClient client(server.port());
        ASSERT_EQ(client.put("connected", "Connected=true")["ErrorNumber"], 0);
        ASSERT_EQ(client.put("startexposure", "Duration=60&Light=true")["ErrorNumber"], 0);
        // Makes sure the exposure is running when the signal is sent; otherwise this might test
        // only an idle shutdown.
        ASSERT_EQ(client.get("camerastate")["Value"], EXPOSING);
        server.signal(signal);
        // waitForExit returns -1 for a process killed by a signal, so 0 demands that the server
        // handled it and exited by itself.
        EXPECT_EQ(server.waitForExit(std::chrono::seconds(60)), 0) << strsignal(signal) << ": " << server.output();
        EXPECT_NE(server.output().find("stopped"), std::string::npos) << server.output();
    }
}

} // namespace
} // namespace korvelux::alpaca::test
