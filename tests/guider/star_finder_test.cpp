// star_finder_test.cpp: which stars are chosen to guide on, and how closely a star is found again, on synthetic
// mosaics of known stars.
#include "star_finder.h"
#include "synthetic_sky.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvelux::guider::test {
namespace {

using client::test::SyntheticSky;
using client::test::SyntheticStar;

constexpr unsigned W = 400, H = 300;

MosaicView viewOf(const std::vector<std::uint8_t> &mosaic) { return {mosaic, W, H}; }

bool has(const std::vector<GuideStar> &stars, Point p, double within = 1.0) {
    for (const GuideStar &s : stars)
        if ((s.position - p).length() < within) return true;
    return false;
}

TEST(StarSelection, ChoosesRoundUnsaturatedStarsAwayFromEdgesAndHotPixels) {
    SyntheticSky sky(W, H, 20, 2, 3);
    sky.add({100.3, 80.6, 1.5, 80});  // good
    sky.add({300.7, 200.2, 1.5, 60}); // good, fainter
    sky.add({200, 150, 1.5, 900});    // saturated
    sky.add({8, 150, 1.5, 90});       // at the edge
    sky.add({90, 230, 1.5, 80});      // a double: two close stars
    sky.add({95, 230, 1.5, 80});
    auto mosaic = sky.mosaic();
    mosaic[std::size_t{40} * W + 320] = 255; // hot pixels
    mosaic[std::size_t{41} * W + 321] = 250;
    const auto stars = selectGuideStars(viewOf(mosaic));
    ASSERT_EQ(stars.size(), 2u);
    EXPECT_TRUE(has(stars, {100.3, 80.6})); // the brighter first
    EXPECT_LT((stars[0].position - Point{100.3, 80.6}).length(), 0.2);
    EXPECT_TRUE(has(stars, {300.7, 200.2}));
    EXPECT_GT(stars[0].snr, stars[1].snr);
}

TEST(StarSelection, HonoursTheLimitOnStarsAndTheirSeparation) {
    SyntheticSky sky(W, H, 20, 2, 4);
    for (int i = 0; i < 6; ++i)
        sky.add({60.0 + 55 * i, 150, 1.5, 50.0 + 5 * i});
    sky.add({60, 170, 1.5, 40}); // 20 px from another
    const auto mosaic = sky.mosaic();
    StarSearch search;
    search.maxStars = 3;
    const auto stars = selectGuideStars(viewOf(mosaic), search);
    ASSERT_EQ(stars.size(), 3u);
    for (std::size_t i = 0; i < stars.size(); ++i)
        for (std::size_t j = i + 1; j < stars.size(); ++j)
            EXPECT_GE((stars[i].position - stars[j].position).length(), search.minSeparation);
}

TEST(StarSelection, FindsNothingInAnEmptyOrTinyFrame) {
    SyntheticSky sky(W, H, 20, 2, 5);
    const auto mosaic = sky.mosaic();
    EXPECT_TRUE(selectGuideStars(viewOf(mosaic)).empty());
    EXPECT_TRUE(selectGuideStars({mosaic, 8, 8}).empty());
    EXPECT_TRUE(selectGuideStars({{}, W, H}).empty());
}

TEST(StarCentroid, FindsTheStarToAFractionOfAPixel) {
    for (const Point truth : {Point{150.0, 120.0}, Point{150.25, 120.5}, Point{151.5, 119.75}, Point{150.9, 121.1}}) {
        SyntheticSky sky(W, H, 20, 1.5, 6);
        sky.add({truth.x, truth.y, 1.4, 70});
        const auto mosaic = sky.mosaic();
        const auto star = findStarNear(viewOf(mosaic), truth + Point{3, -2}, 16, 5);
        ASSERT_TRUE(star) << truth.x << ", " << truth.y;
        EXPECT_NEAR(star->position.x, truth.x, 0.08);
        EXPECT_NEAR(star->position.y, truth.y, 0.08);
    }
}

TEST(StarCentroid, GivesTheStarsHalfFluxDiameterOrNoneWhenItIsTooFaintToMeasure) {
    // A Gaussian star's half-flux radius is sigma * sqrt(2 ln 2): 1.65 px at sigma 1.4.
    SyntheticSky bright(W, H, 20, 2, 7);
    bright.add({150, 120, 1.4, 70});
    const auto measured = findStarNear(viewOf(bright.mosaic()), {151, 121}, 16, 2.5);
    ASSERT_TRUE(measured);
    EXPECT_NEAR(measured->hfd, 2 * 1.4 * std::sqrt(2 * std::log(2.0)), 0.3);
    // Found, but too faint for its size to be measured: no made-up size (the guider reports the last one measured).
    SyntheticSky faint(W, H, 20, 2, 7);
    faint.add({150, 120, 1.4, 10});
    const auto unmeasured = findStarNear(viewOf(faint.mosaic()), {151, 121}, 16, 2.5);
    ASSERT_TRUE(unmeasured);
    EXPECT_EQ(unmeasured->hfd, 0.0);
}

TEST(StarCentroid, FindsNothingWhenTheStarIsGoneOrOutsideTheBox) {
    SyntheticSky sky(W, H, 20, 2, 7);
    sky.add({150, 120, 1.4, 70});
    const auto mosaic = sky.mosaic();
    EXPECT_FALSE(findStarNear(viewOf(mosaic), {250, 120}, 16, 5));
    EXPECT_FALSE(findStarNear(viewOf(mosaic), {-100, -100}, 16, 5));
    // A hot pixel where the star was is not taken for it.
    auto hot = mosaic;
    for (unsigned y = 100; y < 140; ++y)
        for (unsigned x = 130; x < 170; ++x)
            hot[std::size_t{y} * W + x] = 16;
    hot[std::size_t{121} * W + 151] = 255;
    EXPECT_FALSE(findStarNear(viewOf(hot), {150, 120}, 16, 5));
    SyntheticSky dimmed(W, H, 20, 2, 7);
    dimmed.add({150, 120, 1.4, 2}); // a cloud over it
    const auto dim = dimmed.mosaic();
    EXPECT_FALSE(findStarNear(viewOf(dim), {150, 120}, 16, 5));
}

TEST(StarShape, ElongationTellsRoundFromTrailed) {
    SyntheticSky round(W, H, 20, 0, 8);
    round.add({150, 120, 1.5, 80});
    const auto r = round.mosaic();
    EXPECT_LT(elongationAt(viewOf(r), {150, 120}, 6, 20 * 0.8, 0.5), 1.3);
    SyntheticSky trailed(W, H, 20, 0, 8);
    for (int i = 0; i <= 10; ++i)
        trailed.add({145.0 + i, 120, 1.5, 20});
    const auto t = trailed.mosaic();
    EXPECT_GT(elongationAt(viewOf(t), {150, 120}, 10, 20 * 0.8, 0.5), 1.8);
}

} // namespace
} // namespace korvelux::guider::test
