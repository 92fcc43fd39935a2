// focuser_test.cpp: the Alpaca Focuser served beside the camera when the server simulates with the rig: listed among
// the configured devices, every member of the interface as the ASCOM conformance checker asks of an absolute
// focuser without temperature compensation, moves that stop at the travel's ends, and a move that reaches the
// camera's stars. Without the rig there is no focuser.
#include "server_process.h"

#include "korvelux/analysis/focus_metrics.h"
#include "korvelux/imaging/image_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvelux::alpaca::test {
namespace {

using nlohmann::json;

constexpr int NOT_IMPLEMENTED = 0x400;
constexpr int NOT_CONNECTED = 0x407;
constexpr int MAX_STEP = 1000000;

// The rig with its mount and seeing still, so only the focuser changes the stars; best focus at 50000 steps.
std::vector<std::string> rigArguments() {
    std::vector<std::string> a = defaultServerArguments();
    a.erase(a.end() - 2, a.end()); // the test pattern does not pass through the rig
    for (const char *setting : {"periodic_error=0", "drift_ra=0", "drift_dec=0", "hot_pixels=0"})
        a.insert(a.end(), {"--sim-rig-set", setting});
    a.insert(a.end(), {"--sim-seed", "4", "--sim-seeing", "0", "--sim-focus", "49000"});
    return a;
}

class AlpacaFocuser : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = std::make_unique<ServerProcess>(rigArguments()); }
    static void TearDownTestSuite() { server_.reset(); }
    void SetUp() override { ASSERT_EQ(focuser_.put("connected", "Connected=true")["ErrorNumber"], 0); }

    // The median HFR of the stars of one exposure of the sensor's centre.
    double hfrOfAnExposure() {
        AlpacaClient camera(server_->port());
        EXPECT_EQ(camera.put("connected", "Connected=true")["ErrorNumber"], 0);
        const std::pair<const char *, const char *> subframe[] = {
            {"startx", "StartX=768"}, {"starty", "StartY=512"}, {"numx", "NumX=512"}, {"numy", "NumY=512"}};
        for (const auto &[member, form] : subframe)
            EXPECT_EQ(camera.put(member, form)["ErrorNumber"], 0) << form;
        EXPECT_EQ(camera.put("startexposure", "Duration=0.2&Light=true")["ErrorNumber"], 0);
        if (!camera.waitForImage()) return -1;
        // Column after column, as Alpaca sends it.
        const json columns = camera.get("imagearray")["Value"];
        const std::size_t width = columns.size(), height = columns[0].size();
        std::vector<std::uint8_t> pixels(width * height);
        for (std::size_t x = 0; x < width; ++x)
            for (std::size_t y = 0; y < height; ++y)
                pixels[y * width + x] = columns[x][y].get<std::uint8_t>();
        const auto metrics = analysis::focusMetricsOf(
            imaging::mosaicView(pixels, static_cast<unsigned>(width), static_cast<unsigned>(height)));
        return metrics.stars > 0 ? metrics.hfr : -1;
    }

    static inline std::unique_ptr<ServerProcess> server_;
    AlpacaClient focuser_{server_->port(), "focuser/0"};
};

TEST_F(AlpacaFocuser, IsListedBesideTheCameraWithItsOwnIdentity) {
    const auto r = focuser_.raw("GET", "/management/v1/configureddevices?ClientTransactionID=5");
    ASSERT_TRUE(r && r->status == 200);
    const json devices = json::parse(r->body)["Value"];
    ASSERT_EQ(devices.size(), 2u) << devices.dump();
    EXPECT_EQ(devices[0]["DeviceType"], "Camera");
    EXPECT_EQ(devices[1]["DeviceType"], "Focuser");
    EXPECT_EQ(devices[1]["DeviceNumber"], 0);
    EXPECT_NE(devices[1]["UniqueID"], devices[0]["UniqueID"]);
    EXPECT_EQ(focuser_.get("name")["Value"], devices[1]["DeviceName"]);
    const auto setup = focuser_.raw("GET", "/setup/v1/focuser/0/setup");
    ASSERT_TRUE(setup);
    EXPECT_EQ(setup->status, 200);
}

TEST_F(AlpacaFocuser, EveryMemberAnswersAsAnAbsoluteFocuserWithoutTemperatureCompensation) {
    const struct {
        const char *method, *member, *form;
        int error;
        json value; // null: not checked
    } checks[] = {
        {"GET", "absolute", "", 0, true},
        {"GET", "ismoving", "", 0, false},
        {"GET", "maxstep", "", 0, MAX_STEP},
        {"GET", "maxincrement", "", 0, MAX_STEP},
        {"GET", "position", "", 0, 49000},
        {"GET", "tempcompavailable", "", 0, false},
        {"GET", "tempcomp", "", 0, false},
        {"PUT", "tempcomp", "TempComp=false", 0, nullptr},
        {"PUT", "tempcomp", "TempComp=true", NOT_IMPLEMENTED, nullptr},
        {"GET", "tempcomp", "", 0, false},
        {"GET", "stepsize", "", NOT_IMPLEMENTED, nullptr},
        {"GET", "temperature", "", NOT_IMPLEMENTED, nullptr},
        {"PUT", "halt", "", 0, nullptr},
        {"GET", "interfaceversion", "", 0, 3},
        {"GET", "connected", "", 0, true},
        {"GET", "connecting", "", 0, false},
        {"GET", "supportedactions", "", 0, json::array()},
        {"PUT", "action", "Action=x&Parameters=", NOT_IMPLEMENTED, nullptr},
        {"PUT", "commandblind", "Command=x&Raw=true", NOT_IMPLEMENTED, nullptr},
    };
    for (const auto &c : checks) {
        SCOPED_TRACE(std::string(c.method) + " " + c.member + " " + c.form);
        const json answer = std::string(c.method) == "GET" ? focuser_.get(c.member) : focuser_.put(c.member, c.form);
        EXPECT_EQ(answer["ErrorNumber"], c.error) << answer.dump();
        if (c.error != 0) {
            EXPECT_FALSE(answer["ErrorMessage"].get<std::string>().empty());
        }
        if (!c.value.is_null()) {
            EXPECT_EQ(answer["Value"], c.value);
        }
        EXPECT_GT(answer["ServerTransactionID"].get<unsigned>(), 0u);
    }
    for (const char *text : {"description", "driverinfo", "driverversion", "name"})
        EXPECT_FALSE(focuser_.get(text)["Value"].get<std::string>().empty()) << text;
}

TEST_F(AlpacaFocuser, AMoveIsDoneWhenAnsweredAndStopsAtTheEndsOfTheTravel) {
    const struct {
        int to, at;
    } moves[] = {{0, 0},        {-10, 0}, {MAX_STEP / 2, MAX_STEP / 2}, {MAX_STEP, MAX_STEP}, {MAX_STEP + 10, MAX_STEP},
                 {50200, 50200}};
    for (const auto &m : moves) {
        SCOPED_TRACE(m.to);
        EXPECT_EQ(focuser_.put("move", "Position=" + std::to_string(m.to))["ErrorNumber"], 0);
        EXPECT_EQ(focuser_.get("ismoving")["Value"], false);
        EXPECT_EQ(focuser_.get("position")["Value"], m.at);
    }
    // A position that is not a whole 32-bit number, or misspelt in a PUT's form, is a request the server cannot
    // read: nothing moves.
    for (const char *form : {"Position=1.5", "Position=abc", "Position=", "position=100", "Position=99999999999"}) {
        SCOPED_TRACE(form);
        const auto r = focuser_.raw("PUT", "/api/v1/focuser/0/move", std::string("ClientTransactionID=3&") + form);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400);
        EXPECT_EQ(focuser_.get("position")["Value"], 50200);
    }
}

TEST_F(AlpacaFocuser, WhileDisconnectedItsMembersSaySoAndNothingMoves) {
    ASSERT_EQ(focuser_.put("connected", "Connected=false")["ErrorNumber"], 0);
    EXPECT_EQ(focuser_.get("connected")["Value"], false);
    for (const char *member : {"position", "absolute", "maxstep", "ismoving"})
        EXPECT_EQ(focuser_.get(member)["ErrorNumber"], NOT_CONNECTED) << member;
    EXPECT_EQ(focuser_.put("move", "Position=1234")["ErrorNumber"], NOT_CONNECTED);
    // Connected again, through the Connect method, it stands where it was.
    ASSERT_EQ(focuser_.put("connect")["ErrorNumber"], 0);
    EXPECT_NE(focuser_.get("position")["Value"], 1234);
}

TEST_F(AlpacaFocuser, AMoveReachesTheCamerasStars) {
    ASSERT_EQ(focuser_.put("move", "Position=50000")["ErrorNumber"], 0);
    const double sharp = hfrOfAnExposure();
    // 500 steps from best focus: a disc of 10 pixels' radius.
    ASSERT_EQ(focuser_.put("move", "Position=50500")["ErrorNumber"], 0);
    const double blurred = hfrOfAnExposure();
    ASSERT_GT(sharp, 0);
    ASSERT_GT(blurred, 0);
    EXPECT_GT(blurred, 2 * sharp) << "HFR " << sharp << " at best focus, " << blurred << " 500 steps away";
}

TEST(AlpacaWithoutTheRig, ServesNoFocuser) {
    ServerProcess server;
    AlpacaClient client(server.port());
    const auto devices = client.raw("GET", "/management/v1/configureddevices");
    ASSERT_TRUE(devices && devices->status == 200);
    EXPECT_EQ(json::parse(devices->body)["Value"].size(), 1u);
    const auto position = client.raw("GET", "/api/v1/focuser/0/position");
    ASSERT_TRUE(position);
    EXPECT_EQ(position->status, 400);
    EXPECT_NE(position->body.find("simulated rig"), std::string::npos) << position->body;
}

} // namespace
} // namespace korvelux::alpaca::test
