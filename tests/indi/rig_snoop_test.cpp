// rig_snoop_test.cpp: the simulated rig pointed by INDI's telescope simulator and focused by its focuser simulator,
// which the driver snoops, under one indiserver; the pointing checked by astrometry.net's solver.
#include "fits_image.h"
#include "indi_server.h"
#include "test_client.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace korvelux::indi_test {
namespace {

constexpr const char *DEVICE = "Korvelux CCD";
constexpr const char *TELESCOPE = "Telescope Simulator";
constexpr const char *FOCUSER = "Focuser Simulator";
constexpr double TIME_SCALE = 10;
constexpr double ARCSEC_PER_PIXEL = 206.264806 * 3.2 / 400;

std::string joined(const std::vector<std::string> &lines) {
    std::string text;
    for (const auto &line : lines)
        text += line + "\n";
    return text;
}

bool installed(const char *path) { return std::filesystem::exists(path); }

struct Solution {
    double ra = 0, dec = 0;    // of the field's centre, degrees J2000
    double arcsecPerPixel = 0; // the image scale solve-field found
};

// solve-field's solution of a FITS file, given the range of scales to look in; nothing when it did not solve.
std::optional<Solution> solve(const std::string &file, const std::string &folder,
                              double lowestScale = ARCSEC_PER_PIXEL * 0.9,
                              double highestScale = ARCSEC_PER_PIXEL * 1.1) {
    const std::string out = folder + "/solved.txt";
    char scale[128];
    std::snprintf(scale, sizeof scale, "--scale-low %.3f --scale-high %.3f", lowestScale, highestScale);
    const std::string command = "timeout 180 solve-field --overwrite --no-plots --no-verify --cpulimit 20 "
                                "--scale-units arcsecperpix " +
                                std::string(scale) + " --dir '" + folder + "/solved' '" + file + "' > '" + out +
                                "' 2>&1";
    if (std::system(command.c_str()) != 0) return std::nullopt;
    std::ifstream in(out);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // "Field center: (RA,Dec) = (83.800000, -5.400000) deg." (read without <regex>, whose libstdc++ code GCC 12
    // wrongly warns of at -O1)
    const std::string lead = "Field center: (RA,Dec) = (";
    const std::size_t at = text.find(lead);
    if (at == std::string::npos) return std::nullopt;
    Solution s;
    if (std::sscanf(text.c_str() + at + lead.size(), "%lf, %lf) deg", &s.ra, &s.dec) != 2) return std::nullopt;
    // "... pixel scale 1.65 arcsec/pix."
    const std::string scaleLead = "pixel scale ";
    const std::size_t scaleAt = text.rfind(scaleLead);
    if (scaleAt == std::string::npos ||
        std::sscanf(text.c_str() + scaleAt + scaleLead.size(), "%lf arcsec/pix", &s.arcsecPerPixel) != 1)
        return std::nullopt;
    return s;
}

double separationArcmin(double ra1, double dec1, double ra2, double dec2) {
    const double r = 3.14159265358979323846 / 180;
    const double c =
        std::sin(dec1 * r) * std::sin(dec2 * r) + std::cos(dec1 * r) * std::cos(dec2 * r) * std::cos((ra1 - ra2) * r);
    return std::acos(std::fmax(-1.0, std::fmin(1.0, c))) / r * 60;
}

// The rms radius of the light above the median about the brightest pixel: how wide the stars are.
double starSpread(const FitsImage &image) {
    std::vector<std::uint8_t> sorted = image.pixels;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2), sorted.end());
    const double floor = sorted[sorted.size() / 2] + 6.0;
    double sum = 0, radius2 = 0;
    // Over the whole frame: every star's light, against the light-weighted centre of its neighbourhood would need
    // star finding; the spread of light about each bright pixel's 15 x 15 box does as a width measure.
    for (int y = 8; y < image.height() - 8; y += 1)
        for (int x = 8; x < image.width() - 8; x += 1) {
            const int v = image.pixels[static_cast<std::size_t>(y) * image.width() + x];
            if (v < 200) continue;
            bool peak = true;
            for (int dy = -2; dy <= 2 && peak; ++dy)
                for (int dx = -2; dx <= 2 && peak; ++dx)
                    if (image.pixels[static_cast<std::size_t>(y + dy) * image.width() + x + dx] > v) peak = false;
            if (!peak) continue;
            for (int dy = -7; dy <= 7; ++dy)
                for (int dx = -7; dx <= 7; ++dx) {
                    const double w = image.pixels[static_cast<std::size_t>(y + dy) * image.width() + x + dx] - floor;
                    if (w <= 0) continue;
                    sum += w;
                    radius2 += w * (dx * dx + dy * dy);
                }
        }
    return sum > 0 ? std::sqrt(radius2 / sum) : 0.0;
}

class RigSnoop : public ::testing::Test {
  protected:
    void SetUp() override {
#ifdef KORVELUX_UNDER_EMULATOR
        // indiserver and the two simulators are native programs; beside them the emulated driver does not publish
        // its properties within these tests' time-outs. The native build runs them.
        GTEST_SKIP() << "the snooped telescope and focuser run natively beside an emulated driver";
#endif
#ifdef __SANITIZE_THREAD__
        // Three clients in one process (camera, telescope, focuser): libindi's client library then races with itself
        // as each client's thread parses its properties, in code of its own that no rule can name (its stacks are
        // cut short). The plain and AddressSanitizer builds run these tests.
        GTEST_SKIP() << "libindi's client library races with itself with three clients in one process";
#endif
        if (!installed("/usr/bin/indi_simulator_telescope") || !installed("/usr/bin/indi_simulator_focus"))
            GTEST_SKIP() << "INDI's telescope and focuser simulators are not installed";
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        work_ = makeWorkDir(info->name());
        server_ = std::make_unique<IndiServer>(KORVELUX_INDI_DRIVER, work_);
        server_->addDriver("indi_simulator_telescope");
        server_->addDriver("indi_simulator_focus");
        ASSERT_TRUE(server_->start()) << server_->log();
        ccd_ = std::make_unique<TestClient>(DEVICE);
        scope_ = std::make_unique<TestClient>(TELESCOPE);
        focuser_ = std::make_unique<TestClient>(FOCUSER);
        for (TestClient *c : {ccd_.get(), scope_.get(), focuser_.get()})
            ASSERT_TRUE(c->connectTo(server_->port())) << server_->log();
        // The camera snoops these two, as Ekos sets them.
        ASSERT_TRUE(ccd_->waitForProperty("ACTIVE_DEVICES"));
        ccd_->setTexts("ACTIVE_DEVICES", {{"ACTIVE_TELESCOPE", TELESCOPE}, {"ACTIVE_FOCUSER", FOCUSER}});
        ASSERT_TRUE(ccd_->waitUntil([&] { return ccd_->value("ACTIVE_DEVICES.ACTIVE_FOCUSER") == FOCUSER; }));
        ASSERT_TRUE(ccd_->connectSimulated(TIME_SCALE)) << server_->log();
        for (TestClient *c : {scope_.get(), focuser_.get()}) {
            ASSERT_TRUE(c->waitForProperty("CONNECTION"));
            c->setSwitch("CONNECTION", "CONNECT");
            ASSERT_TRUE(c->waitUntil([&] { return c->value("CONNECTION.CONNECT") == "On"; }));
        }
        ASSERT_TRUE(ccd_->waitForProperty("SIMULATOR_RIG"));
        ccd_->setSwitch("SIMULATOR_RIG", "RIG_ON");
        ASSERT_TRUE(ccd_->waitUntil([&] { return ccd_->value("SIMULATOR_RIG.RIG_ON") == "On"; }));
        // The rig's image scale follows the telescope's focal length: a 400 mm scope, where the catalogue's quads
        // fit the field (the telescope simulator's own is 900 mm).
        setTelescopeFocalLength(400);
    }

    static double focalLengthOf(const FitsImage &image) {
        const auto keyword = image.keyword("FOCALLEN");
        return keyword ? std::stod(*keyword) : 0.0;
    }

    // Gives the telescope this focal length and waits for a frame that says it: that frame's header was made after
    // the driver heard of it, so the frames after it are taken at it.
    void setTelescopeFocalLength(double mm) {
        ASSERT_TRUE(scope_->waitForProperty("TELESCOPE_INFO"));
        scope_->setNumbers("TELESCOPE_INFO", {{"TELESCOPE_APERTURE", mm / 5},
                                              {"TELESCOPE_FOCAL_LENGTH", mm},
                                              {"GUIDER_APERTURE", 30},
                                              {"GUIDER_FOCAL_LENGTH", 120}});
        bool heard = false;
        for (int frame = 0; frame < 10 && !heard; ++frame)
            heard = focalLengthOf(expose(0.2)) == mm;
        ASSERT_TRUE(heard) << "the frames never said the telescope's focal length of " << mm << " mm";
    }

    void TearDown() override {
        if (ccd_ && HasFailure()) {
            for (const auto &m : ccd_->messages())
                std::cerr << m << "\n";
        }
        ccd_.reset();
        scope_.reset();
        focuser_.reset();
        if (server_) server_->stop();
    }

    // Slews the telescope to RA (hours) and Dec (degrees) of date and waits until it tracks there.
    void slew(double raHours, double dec) {
        if (scope_->hasProperty("TELESCOPE_PARK") && scope_->value("TELESCOPE_PARK.PARK") == "On") {
            scope_->setSwitch("TELESCOPE_PARK", "UNPARK");
            ASSERT_TRUE(scope_->waitUntil([&] { return scope_->value("TELESCOPE_PARK.UNPARK") == "On"; }));
        }
        ASSERT_TRUE(scope_->waitForProperty("ON_COORD_SET"));
        scope_->setSwitch("ON_COORD_SET", "TRACK");
        scope_->setNumbers("EQUATORIAL_EOD_COORD", {{"RA", raHours}, {"DEC", dec}});
        ASSERT_TRUE(scope_->waitUntil(
            [&] {
                return scope_->state("EQUATORIAL_EOD_COORD") == "Ok" &&
                       // The simulator's tracking wanders by a few seconds of RA; the test compares where it is.
                       std::abs(scope_->number("EQUATORIAL_EOD_COORD.RA") - raHours) < 0.02 &&
                       std::abs(scope_->number("EQUATORIAL_EOD_COORD.DEC") - dec) < 0.01;
            },
            120s))
            << "the telescope did not get there: " << scope_->state("EQUATORIAL_EOD_COORD") << " at "
            << scope_->number("EQUATORIAL_EOD_COORD.RA") << " h, " << scope_->number("EQUATORIAL_EOD_COORD.DEC")
            << "; park " << scope_->value("TELESCOPE_PARK.PARK").value_or("?") << "\n"
            << joined(scope_->messages());
    }

    FitsImage expose(double seconds, const std::string &file = {}) {
        ccd_->setNumbers("CCD_EXPOSURE", {{"CCD_EXPOSURE_VALUE", seconds}});
        const auto blob = ccd_->nextBlob();
        EXPECT_TRUE(blob.has_value()) << "no image arrived";
        if (!blob) return {};
        if (!file.empty())
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char *>(blob->bytes.data()),
                       static_cast<std::streamsize>(blob->bytes.size()));
        std::string error;
        const auto image = readFits(blob->bytes, error);
        EXPECT_TRUE(image.has_value()) << error;
        EXPECT_TRUE(ccd_->waitForState("CCD_EXPOSURE", "Ok"));
        return image.value_or(FitsImage{});
    }

    std::string work_;
    std::unique_ptr<IndiServer> server_;
    std::unique_ptr<TestClient> ccd_, scope_, focuser_;
};

TEST_F(RigSnoop, SlewingTheTelescopeMovesTheFieldToItsPointing) {
    if (std::system("command -v solve-field > /dev/null") != 0 || std::filesystem::is_empty("/usr/share/astrometry"))
        GTEST_SKIP() << "solve-field or the Tycho-2 index files are not installed";
    // Of date: the telescope reports the equinox of today; the camera brings it back to J2000 for its sky.
    const struct { double raHours, dec; } pointings[] = {{5.5867, -5.4}, {0.712, 41.27}};
    int n = 0;
    for (const auto &p : pointings) {
        SCOPED_TRACE(testing::Message() << "RA " << p.raHours << " h, Dec " << p.dec);
        slew(p.raHours, p.dec);
        const std::string file = work_ + "/frame" + std::to_string(++n) + ".fits";
        const FitsImage image = expose(2.0, file);
        // libindi's own keywords: the snooped pointing brought to J2000 by libindi, not by us.
        const auto ra = image.keyword("RA"), dec = image.keyword("DEC");
        ASSERT_TRUE(ra && dec) << "the frame carries no pointing";
        const auto centre = solve(file, work_);
        ASSERT_TRUE(centre.has_value()) << "the frame did not solve";
        const double off = separationArcmin(std::stod(*ra), std::stod(*dec), centre->ra, centre->dec);
        EXPECT_LT(off, 2.0) << "the frame is " << off << "' from where the telescope points";
    }
}

TEST_F(RigSnoop, TheScopesFocalLengthSetsTheImageScale) {
    if (std::system("command -v solve-field > /dev/null") != 0 || std::filesystem::is_empty("/usr/share/astrometry"))
        GTEST_SKIP() << "solve-field or the Tycho-2 index files are not installed";
    slew(5.5867, -5.4);
    // The scale solve-field finds, looked for from half to twice the rig's own (1.65"/pixel at 400 mm).
    const auto solvedScale = [&](const std::string &file) {
        const auto solution = solve(file, work_, ARCSEC_PER_PIXEL / 2, ARCSEC_PER_PIXEL * 2);
        EXPECT_TRUE(solution.has_value()) << "the frame did not solve";
        return solution ? solution->arcsecPerPixel : 0.0;
    };
    // The snooped telescope's focal length, as a client that says nothing of the scope leaves it.
    setTelescopeFocalLength(300);
    const std::string snooped = work_ + "/snooped.fits";
    expose(2.0, snooped);
    EXPECT_NEAR(solvedScale(snooped), 206.264806 * 3.2 / 300, 0.02 * 2.2) << "at the telescope's 300 mm";

    // The scope a client names for the camera (Ekos sets it from its optical train) goes before the telescope's.
    ASSERT_TRUE(ccd_->waitForProperty("SCOPE_INFO"));
    ccd_->setNumbers("SCOPE_INFO", {{"FOCAL_LENGTH", 250}, {"APERTURE", 50}});
    ASSERT_TRUE(ccd_->waitUntil([&] { return ccd_->number("SCOPE_INFO.FOCAL_LENGTH") == 250; }));
    const std::string given = work_ + "/given.fits";
    const FitsImage image = expose(2.0, given);
    EXPECT_EQ(focalLengthOf(image), 250);
    EXPECT_NEAR(solvedScale(given), 206.264806 * 3.2 / 250, 0.02 * 2.64) << "at the camera's scope of 250 mm";
}

TEST_F(RigSnoop, MovingTheFocuserWidensTheStarsInAVAroundBestFocus) {
    ASSERT_TRUE(focuser_->waitForProperty("ABS_FOCUS_POSITION"));
    const auto spreadAt = [&](double position) {
        focuser_->setNumbers("ABS_FOCUS_POSITION", {{"FOCUS_ABSOLUTE_POSITION", position}});
        EXPECT_TRUE(focuser_->waitUntil(
            [&] {
                return focuser_->state("ABS_FOCUS_POSITION") == "Ok" &&
                       focuser_->number("ABS_FOCUS_POSITION.FOCUS_ABSOLUTE_POSITION") == position;
            },
            120s));
        // The camera hears of the move through the server as the test does, in no fixed order with the exposure
        // request: the second frame is surely taken at the new focus.
        expose(0.5);
        return starSpread(expose(1.0));
    };
    // Best focus at 50000 steps, 0.02 pixels of blur per step.
    const double near = spreadAt(50000), inside = spreadAt(49500), outside = spreadAt(50500);
    EXPECT_GT(inside, near * 1.5);
    EXPECT_GT(outside, near * 1.5);
}

} // namespace
} // namespace korvelux::indi_test
