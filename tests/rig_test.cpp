// rig_test.cpp: the simulated rig: the mount's errors and guide rate, Dec backlash, seeing, the sensor's defects and
// noise, clouds, binning's sums and the catalogue sky's projection.
#include "support/exposure_fixture.h"

#include "sim/field_motion.h"
#include "sim/frame_stream.h"
#include "sim/mount.h"
#include "sim/rig.h"
#include "sim/sim_clock.h"
#include "sim/sky.h"
#include "sim/sky_projection.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace korvelux::test {
namespace {

using Image = std::vector<std::uint8_t>;

// 1.65 arc-seconds per pixel at the default 400 mm and 3.2 um pixels.
constexpr double SCALE = 206.264806 * 3.2 / 400;

class Rig : public ExposureTest {
  protected:
    void SetUp() override {
        ExposureTest::SetUp();
        ASSERT_EQ(ksim_set_rig(nullptr, 0), 0);
        openDirect();
        setDefaults();
        SetGain(8, 8, 8, 0);
        ASSERT_EQ(ksim_set_rig("on", 1), 0);
        // A still, clean rig unless a test switches something on.
        for (const char *name : {"periodic_error", "drift_ra", "drift_dec", "seeing", "hot_pixels", "backlash"})
            ASSERT_EQ(ksim_set_rig(name, 0), 0) << name;
    }
    void TearDown() override {
        ksim_set_rig(nullptr, 0);
        ExposureTest::TearDown();
    }

    static Image frame(unsigned x, unsigned y, unsigned w, unsigned h, unsigned exposureMs, unsigned binning = 1) {
        SetFrame(x, y, w, h);
        SetBinning(binning);
        SetExpoTime(exposureMs);
        return exposed(w / binning, h / binning);
    }
    // A frame of the window and exposure set before: an image of w x h pixels.
    static Image exposed(unsigned w, unsigned h) {
        Exposure(nullptr);
        return {rawBuffer(), rawBuffer() + std::size_t{w} * h};
    }

    // The brightest star of the seeded field well inside the sensor: its sensor position.
    static sim::Star brightStar() {
        sim::Star best{0, 0, 0};
        for (const sim::Star &s : *sim::seededStars())
            if (s.x > 200 && s.x < 1848 && s.y > 200 && s.y < 1336 && s.flux > best.flux && s.flux < 3000) best = s;
        return best;
    }

    // A window of side pixels about a star (even left column, as the camera aligns it).
    struct Around {
        unsigned left, top, side;
    };
    static Around around(const sim::Star &s, unsigned side) {
        return {static_cast<unsigned>(s.x - side / 2.0) & ~3u, static_cast<unsigned>(s.y - side / 2.0), side};
    }
};

double medianOf(Image pixels) {
    std::nth_element(pixels.begin(), pixels.begin() + static_cast<long>(pixels.size() / 2), pixels.end());
    return pixels[pixels.size() / 2];
}

struct Moments {
    double x, y, sigma, light;
};
// The light above the median in a box about the brightest pixel: centroid, rms radius per axis and total. The box
// keeps the sky's noise elsewhere in the window from pulling the centroid towards the window's centre.
Moments moments(const Image &image, unsigned w, unsigned h, int box = 7) {
    const double floor = medianOf(image);
    const auto peak = static_cast<int>(std::max_element(image.begin(), image.end()) - image.begin());
    const int px = peak % static_cast<int>(w), py = peak / static_cast<int>(w);
    double sum = 0, sx = 0, sy = 0, sxx = 0, syy = 0;
    for (int y = std::max(0, py - box); y <= std::min(static_cast<int>(h) - 1, py + box); ++y)
        for (int x = std::max(0, px - box); x <= std::min(static_cast<int>(w) - 1, px + box); ++x) {
            const double v = image[static_cast<std::size_t>(y) * w + x] - floor;
            sum += v, sx += v * x, sy += v * y, sxx += v * x * x, syy += v * y * y;
        }
    if (sum <= 0) return {0, 0, 0, 0};
    const double cx = sx / sum, cy = sy / sum;
    return {cx, cy, std::sqrt(std::max(0.0, sxx / sum - cx * cx + syy / sum - cy * cy) / 2), sum};
}

// The light in a box about a given pixel above the mean of the pixels outside it. Where a star is faint, neither a
// box about the brightest pixel (it sits on the noise's highest peak) nor the median of whole-number pixels (it can
// be most of an ADU off the sky's mean, counted in every pixel of the box) measures it.
double lightAt(const Image &image, unsigned w, unsigned h, int px, int py, int box = 7) {
    double inside = 0, outside = 0;
    std::size_t insideCount = 0;
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            const double v = image[std::size_t{y} * w + x];
            const bool in = std::abs(static_cast<int>(x) - px) <= box && std::abs(static_cast<int>(y) - py) <= box;
            (in ? inside : outside) += v;
            insideCount += in ? 1 : 0;
        }
    const double floor = outside / static_cast<double>(std::size_t{w} * h - insideCount);
    return inside - floor * static_cast<double>(insideCount);
}

double rms(const std::vector<double> &v) {
    const double mean = std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
    double s = 0;
    for (double x : v)
        s += (x - mean) * (x - mean);
    return std::sqrt(s / static_cast<double>(v.size()));
}

TEST(RigModel, TheMountsErrorsAndGuideRateAreInSkyUnitsAtTheImageScale) {
    sim::RigSettings rig;
    rig.periodicError = 10, rig.wormPeriodS = 480, rig.driftRa = 0, rig.driftDec = 0;
    // A quarter turn of the worm: 10" times (1 + a quarter of sin(pi + 1)).
    EXPECT_NEAR(sim::mountError(rig, 120000).x, 10 * (1 - 0.25 * std::sin(1.0)) / SCALE, 1e-9);
    EXPECT_NEAR(sim::mountError(rig, 480000).x, 10 * 0.25 * std::sin(1.0) / SCALE, 1e-9) << "a whole turn";
    rig.periodicError = 0, rig.driftRa = 3, rig.driftDec = -6;
    EXPECT_NEAR(sim::mountError(rig, 120000).x, 6 / SCALE, 1e-9);
    EXPECT_NEAR(sim::mountError(rig, 120000).y, -12 / SCALE, 1e-9);

    struct Case {
        double rate, dec, focal, xPerS, yPerS;
    };
    // rate x 15.041"/s, times cos(dec) in RA, over the scale.
    const Case cases[] = {{0.5, 0, 400, 7.5205 / SCALE, 7.5205 / SCALE},
                          {0.5, 60, 400, 3.76025 / SCALE, 7.5205 / SCALE},
                          {1.0, 0, 800, 15.041 / (SCALE / 2), 15.041 / (SCALE / 2)}};
    for (const Case &c : cases) {
        rig.guideRate = c.rate, rig.pointingDec = c.dec, rig.focalLengthMm = c.focal;
        const sim::GuideRates r = sim::guideRates(rig);
        EXPECT_NEAR(r.xPixelsPerMs * 1000, c.xPerS, 1e-6);
        EXPECT_NEAR(r.yPixelsPerMs * 1000, c.yPerS, 1e-6);
    }
    EXPECT_EQ(sim::PIXEL_SIZE_UM, KSIM_PIXEL_SIZE_UM) << "the pitch hosts are told is the model's";
    rig.backlash = 15.041, rig.guideRate = 0.5;
    EXPECT_NEAR(sim::guideRates(rig).yBacklashMs, 2000, 1e-9) << "15\" at 7.5\"/s";
}

TEST(RigModel, ADecPulseThatReversesTheDriveFirstTakesUpTheBacklash) {
    sim::FieldMotion m;
    m.setRates(0.005, 0.005, 200); // 200 ms of slack
    m.pulse(0, 0x4, -1, 10000);    // +Y 1,000 ms: no reversal, 5 pixels
    EXPECT_DOUBLE_EQ(m.at(2000).y, 5.0);
    m.pulse(3000, 0x8, -1, 10000); // -Y reverses: 200 ms of slack, then 800 ms of motion
    EXPECT_DOUBLE_EQ(m.at(3200).y, 5.0);
    EXPECT_DOUBLE_EQ(m.at(5000).y, 1.0);
    m.pulse(6000, 0x8, -1, 10000); // on in the same direction: no slack
    EXPECT_DOUBLE_EQ(m.at(8000).y, -4.0);
    m.pulse(9000, 0x4, -1, 1000); // reversed for 100 ms: all slack, the field stands
    EXPECT_DOUBLE_EQ(m.at(9500).y, -4.0);
    m.pulse(10000, 0x4, -1, 2000); // the other 100 ms of slack, then 100 ms of motion
    EXPECT_DOUBLE_EQ(m.at(11000).y, -3.5);
    m.pulse(12000, 0x1, 2000, -1); // X has no backlash
    EXPECT_DOUBLE_EQ(m.at(13000).x, 1.0);
}

TEST(RigModel, ACatalogueStarLandsAtItsTangentPlanePosition) {
    sim::RigSettings rig;
    rig.pointingRa = 83.8, rig.pointingDec = -5.4;
    const double arcsec = 1.0 / 3600;
    const std::vector<sim::SkyStar> sky = {
        {83.8, -5.4, 10},                       // at the pointing: the sensor's centre
        {83.8, -5.4 + 100 * SCALE * arcsec, 9}, // 100 pixels north
        {83.8 + 200 * SCALE * arcsec / std::cos(-5.4 * 3.14159265358979 / 180), -5.4, 12}, // 200 pixels east
        {263.8, 5.4, 5},                                                                   // the far side of the sky
        {83.8, -4.0, 5}}; // 1.4 degrees away: off the sensor
    const auto stars = sim::projectSky(sky, rig);
    ASSERT_EQ(stars->size(), 3u);
    EXPECT_NEAR((*stars)[0].x, 1024, 1e-6);
    EXPECT_NEAR((*stars)[0].y, 768, 1e-6);
    EXPECT_NEAR((*stars)[0].flux, 1000, 1e-6);
    EXPECT_NEAR((*stars)[1].y, 868, 0.01);
    EXPECT_NEAR((*stars)[1].flux, 1000 * std::pow(10, 0.4), 1e-6);
    EXPECT_NEAR((*stars)[2].x, 824, 0.05);
}

TEST(RigModel, SettingsOutsideTheirRangesOrUnknownAreRefused) {
    const struct {
        const char *name;
        double value;
    } refused[] = {{"seeing", std::nan("")}, {"seeing", -1},       {"focal_length", 1},    {"on", 2},
                   {"guide_rate", 0},        {"pointing_dec", 91}, {"no_such_setting", 1}, {"", 0}};
    for (const auto &r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(ksim_set_rig(r.name, r.value), -1);
    }
    EXPECT_EQ(ksim_set_rig("focus_position", KSIM_FOCUSER_MAX_STEP), 0) << "the focuser's travel hosts are told";
    EXPECT_EQ(ksim_set_rig("focus_position", KSIM_FOCUSER_MAX_STEP + 1), -1);
    EXPECT_EQ(ksim_set_rig("seeing", 3.5), 0);
    EXPECT_DOUBLE_EQ(sim::camera().rig().seeing, 3.5);
    ksim_set_rig(nullptr, 0);
    EXPECT_DOUBLE_EQ(sim::camera().rig().seeing, 2.5);
    const ksim_star bad{std::nan(""), 0, 5};
    EXPECT_EQ(ksim_set_sky(&bad, 1), -1);
    EXPECT_EQ(ksim_set_sky(nullptr, 1), -1);
    EXPECT_EQ(ksim_set_sky(nullptr, 0), 0);
}

TEST_F(Rig, ThePeriodicErrorAndDriftMoveTheFieldAndGuidePulsesBringItBack) {
    ksim_set_time_scale(20.0);
    ASSERT_EQ(ksim_set_rig("drift_ra", 120), 0); // 2"/s: 1.2 pixels per second
    ASSERT_EQ(ksim_set_rig("drift_dec", -60), 0);
    const sim::Star star = brightStar();
    const Around a = around(star, 96);
    // A frame's exposure lies between the camera times before and after its call, ahead of its lines' readout, so
    // its middle, where the steadily moving star's light is centred, lies half an exposure inside them. A time taken
    // after the frame alone is late by however long the host took to return, twenty times over in camera time: on
    // a loaded machine that was over a pixel of drift.
    struct Measured {
        Moments at;
        double earliestMs, latestMs; // the exposure's middle lies between
    };
    SetFrame(a.left, a.top, a.side, a.side);
    SetBinning(1);
    SetExpoTime(300);
    const auto measure = [&] {
        const double before = sim::simClock().nowMs();
        const Image image = exposed(a.side, a.side);
        const double after = sim::simClock().nowMs();
        const sim::SensorReadout r = *sim::camera().readout();
        const double readMs = r.frameBytes / sim::STREAM_BYTES_PER_MS;
        return Measured{moments(image, a.side, a.side, 5), before + r.exposureMs / 2,
                        after - readMs - r.exposureMs / 2};
    };
    // The star moved by moved pixels between two frames: by pxPerS times some time between their middles, give or
    // take tolerance for the centroids' noise.
    const auto expectMoved = [](double moved, double pxPerS, const Measured &from, const Measured &to,
                                double tolerance) {
        const double least = pxPerS * (to.earliestMs - from.latestMs) / 1000,
                     most = pxPerS * (to.latestMs - from.earliestMs) / 1000;
        EXPECT_GE(moved, std::min(least, most) - tolerance);
        EXPECT_LE(moved, std::max(least, most) + tolerance);
    };
    exposed(a.side, a.side); // the first frame after opening waits over a second for the sensor to settle
    const Measured first = measure();
    sim::simClock().sleepMs(8000);
    const Measured drifted = measure();
    expectMoved(drifted.at.x - first.at.x, 2 / SCALE, first, drifted, 0.5);
    expectMoved(drifted.at.y - first.at.y, -1 / SCALE, first, drifted, 0.5);
    // Pulses at the guide rate (0.5 x sidereal: 4.56 pixels per second) that undo the move: -X and +Y.
    const double rate = 7.5205 / SCALE / 1000;
    const auto xMs = static_cast<int>((drifted.at.x - first.at.x) / rate),
               yMs = static_cast<int>((first.at.y - drifted.at.y) / rate);
    ASSERT_EQ(GuideCommand(0x2, xMs), 0);
    sim::simClock().sleepMs(xMs);
    ASSERT_EQ(GuideCommand(0x4, yMs), 0);
    sim::simClock().sleepMs(yMs);
    const Measured guided = measure();
    // Back where it was, but for the drift during the pulses and the frame.
    expectMoved(guided.at.x - first.at.x, 2 / SCALE, drifted, guided, 0.6);
    expectMoved(guided.at.y - first.at.y, -1 / SCALE, drifted, guided, 0.6);
}

TEST(RigModel, TheSeeingsImageMotionIsCorrelatedOverASecondAndAveragesOut) {
    sim::RigSettings rig;
    rig.seeing = 3.3; // 2 pixels FWHM at 1.65"/px: half a pixel of motion rms per axis
    const sim::Seeing seeing(rig, 11);
    std::vector<double> moments, tenthLater, secondLater, twentySecondMeans;
    for (int i = 0; i < 400; ++i) {
        const double t = i * 5000.0;
        moments.push_back(seeing.motion(t).x);
        tenthLater.push_back(seeing.motion(t + 100).x - seeing.motion(t).x);
        secondLater.push_back(seeing.motion(t + 3000).x - seeing.motion(t).x);
        double mean = 0;
        for (int k = 0; k < 200; ++k)
            mean += seeing.motion(t + k * 100).x / 200;
        twentySecondMeans.push_back(mean);
    }
    EXPECT_NEAR(rms(moments), 0.5, 0.15);
    EXPECT_LT(rms(tenthLater), rms(moments) / 2) << "a tenth of a second later the image is nearly where it was";
    EXPECT_GT(rms(secondLater), rms(moments)) << "seconds later it has gone elsewhere";
    EXPECT_LT(rms(twentySecondMeans), rms(moments) / 4) << "a 20 s exposure sees the motion averaged out";
    std::vector<double> sigmas;
    for (int i = 0; i < 100; ++i)
        sigmas.push_back(seeing.sigma(i * 5000.0));
    EXPECT_GT(rms(sigmas), 0.03);
    EXPECT_LT(*std::max_element(sigmas.begin(), sigmas.end()), 1.5);
}

TEST_F(Rig, SeeingMovesAndBlursShortExposuresFromFrameToFrame) {
    ASSERT_EQ(ksim_set_rig("seed", 7), 0);
    ASSERT_EQ(ksim_set_rig("seeing", 3.3), 0);
    const sim::Star star = brightStar();
    const Around a = around(star, 64);
    std::vector<double> x, sigma;
    // 80 frames: the rms of 30 spread 0.07 about its 0.55 from run to run, so one run in a few thousand fell under
    // the bound; over 80 it spreads 0.037 (120 runs), six and a half times that inside it.
    for (unsigned i = 0; i < 80; ++i) {
        const Moments m = moments(frame(a.left, a.top, a.side, a.side, 100), a.side, a.side, 5);
        x.push_back(m.x);
        sigma.push_back(m.sigma);
        sim::simClock().sleepMs(2500);
    }
    // Half a pixel of motion, and a few tenths of the centroid's own noise.
    EXPECT_GT(rms(x), 0.3);
    EXPECT_LT(rms(x), 1.0);
    EXPECT_GT(rms(sigma), 0.02) << "the blur changes from frame to frame";
}

TEST_F(Rig, HotPixelsStayPutDarkCurrentGrowsWithExposureAndReadNoiseWithGain) {
    ASSERT_EQ(ksim_set_rig("hot_pixels", 2000), 0);
    ASSERT_EQ(ksim_set_rig("dark_current", 5), 0);
    ASSERT_EQ(ksim_set_fault("clouds", 100000000), 0); // no sky to speak of
    SetGain(16, 16, 16, 0);                            // twice unit gain
    const auto hot = [](const Image &image, double above) {
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < image.size(); ++i)
            if (image[i] > above) at.push_back(i);
        return at;
    };
    // Far from the stars' light: a corner of the sensor. 5 e/s of dark charge for 4 s at gain 2: 40 ADU.
    const Image one = frame(0, 0, 256, 256, 4000), two = frame(0, 0, 256, 256, 4000);
    const double m = medianOf(one);
    EXPECT_NEAR(m, 6 + 40, 3);
    // Hot in the first frame is hot in the second: the sites belong to the sensor. A site's charge has its shot
    // noise, so a site only just over the first bound may be under the second; nearly all stay over it, where
    // sites that changed from frame to frame would almost never be (two in a thousand pixels are hot). Over 240
    // runs at most one of 30-36 sites fell under it.
    const std::vector<std::size_t> hotOne = hot(one, m + 80);
    EXPECT_GT(hotOne.size(), 20u);
    const auto stillHot = std::count_if(hotOne.begin(), hotOne.end(), [&](std::size_t at) { return two[at] > m + 30; });
    EXPECT_GE(static_cast<double>(stillHot), 0.9 * static_cast<double>(hotOne.size()));
    EXPECT_NEAR(medianOf(frame(0, 0, 256, 256, 12000)), 6 + 120, 4) << "three times the dark charge";

    ASSERT_EQ(ksim_set_rig("hot_pixels", 0), 0);
    ASSERT_EQ(ksim_set_rig("dark_current", 0), 0);
    const auto noise = [&](unsigned gainCode) {
        SetGain(gainCode, gainCode, gainCode, 0);
        const Image image = frame(0, 0, 256, 256, 10);
        std::vector<double> v(image.begin(), image.end());
        return rms(v);
    };
    // sqrt((0.6 g)^2 + 1.2^2) ADU: 1.34 at unit gain, 3.23 at gain 5 (code 84).
    EXPECT_NEAR(noise(8), 1.34, 0.2);
    EXPECT_NEAR(noise(84), 3.23, 0.3);
}

TEST_F(Rig, NoiseDiffersFromRunToRunUnlessASeedIsGiven) {
    const auto run = [&] {
        closeUSB();
        ksim_reset(1);
        openDirect();
        setDefaults();
        SetGain(8, 8, 8, 0);
        return frame(0, 0, 128, 128, 500);
    };
    // With the seeing and the mount still, a frame depends on nothing but its seed and its place in the run.
    const Image a = run(), b = run();
    EXPECT_EQ(a, b) << "the seed is kept while the rig stays on";
    ASSERT_EQ(ksim_set_rig("on", 0), 0);
    ASSERT_EQ(ksim_set_rig("on", 1), 0);
    EXPECT_NE(run(), a) << "switched on again without a seed: new noise";
    ASSERT_EQ(ksim_set_rig("seed", 42), 0);
    const Image seeded = run();
    ASSERT_EQ(ksim_set_rig("on", 0), 0);
    ASSERT_EQ(ksim_set_rig("on", 1), 0);
    EXPECT_EQ(run(), seeded);
}

TEST_F(Rig, ACloudDimsTheSkyAndItsStarsAndPasses) {
    // At the fixture's 1000x a 30 s cloud passes in 30 ms of real time, which a loaded machine can spend between
    // setting the cloud and starting the next frame; at 20x the cloud lasts 1.5 s and the test about 2 s.
    ksim_set_time_scale(20.0);
    const sim::Star star = brightStar();
    const Around a = around(star, 64);
    const Moments clear = moments(frame(a.left, a.top, a.side, a.side, 1000), a.side, a.side);
    const int x = static_cast<int>(std::lround(clear.x)), y = static_cast<int>(std::lround(clear.y));
    const auto light = [&] { return lightAt(frame(a.left, a.top, a.side, a.side, 1000), a.side, a.side, x, y, 4); };
    const double clearLight = light();
    ASSERT_GT(clearLight, 1000);
    ASSERT_EQ(ksim_set_fault("clouds", 30000), 0);
    // 3% of the light gets through; the noise of the box's 81 pixels is about 1% of this star's light under the
    // cloud and 2.3% in the clear (rms over 112 runs): both bounds are over four times that away.
    EXPECT_LT(light(), clearLight * 0.1);
    sim::simClock().sleepMs(31000);
    EXPECT_NEAR(light(), clearLight, clearLight * 0.12);
}

TEST_F(Rig, ABinnedPixelSumsTheFourSitesOfItsColour) {
    const double sky1 = medianOf(frame(0, 0, 256, 256, 5000));
    const double sky2 = medianOf(frame(0, 0, 256, 256, 5000, 2));
    EXPECT_NEAR(sky2 - 6, 4 * (sky1 - 6), 4);
    // A star lands at half its sensor position in the binned image.
    const sim::Star star = brightStar();
    const Around a = around(star, 128);
    // One frame's centroid lies 0.65 pixel off (where the star falls among its colour's sites) and wanders by 0.2 rms
    // about that (227 runs), 4 sigma from the bound; the mean of four frames' wanders by 0.11 (300 runs), 7 sigma.
    constexpr int FRAMES = 4;
    double mx = 0, my = 0;
    for (int i = 0; i < FRAMES; ++i) {
        const Moments m = moments(frame(a.left, a.top, a.side, a.side, 300, 2), a.side / 2, a.side / 2, 4);
        mx += m.x / FRAMES, my += m.y / FRAMES;
    }
    const sim::SensorReadout r = *sim::camera().readout();
    // Binned column c reads sites 4(c/2) + c%2 and 2 further on: 2c + 0.5 on average.
    // A sharp star sampled at sites two apart: its centroid within a binned pixel.
    EXPECT_NEAR(r.windowX + 2 * mx + 0.5, star.x, 1.5);
    EXPECT_NEAR(r.windowY + 2 * my + 0.5, star.y, 1.5);
}

TEST_F(Rig, TheTestPatternAndTheRedStarNeverPassThroughTheRig) {
    ASSERT_EQ(ksim_set_rig("seeing", 3), 0);
    ASSERT_EQ(ksim_set_rig("hot_pixels", 50000), 0);
    ASSERT_EQ(ksim_set_rig("drift_dec", 300), 0);
    const auto redStarFrame = [&](bool rigOn) {
        EXPECT_EQ(ksim_set_rig("on", rigOn ? 1 : 0), 0);
        closeUSB();
        ksim_reset(1);
        openDirect();
        setDefaults();
        SetGain(8, 8, 8, 0);
        EXPECT_EQ(ksim_set_fault("red_star", 1), 0);
        return frame(992, 736, 64, 64, 500);
    };
    EXPECT_EQ(redStarFrame(true), redStarFrame(false));

    ASSERT_EQ(ksim_set_rig("on", 1), 0);
    ASSERT_EQ(ksim_set_fault("red_star", 0), 0);
    ASSERT_EQ(ksim_set_fault("test_pattern", 1), 0);
    const Image pattern = frame(0, 0, 64, 8, 10);
    const std::uint64_t index = sim::frameStream().framesStarted() - 1;
    for (unsigned y = 0; y < 8; ++y)
        for (unsigned x = 0; x < 64; ++x)
            ASSERT_EQ(pattern[y * 64 + x], static_cast<std::uint8_t>(x + 3 * y + index)) << x << "," << y;
}

} // namespace
} // namespace korvelux::test
