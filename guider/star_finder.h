// star_finder.h: choosing guide stars in a frame and finding each again, to a fraction of a pixel, in the next.
#pragma once

#include "guide_geometry.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace korvelux::guider {

// An 8-bit mosaic of width x height pixels, row after row, as a frame holds it.
struct MosaicView {
    std::span<const std::uint8_t> pixels;
    unsigned width = 0, height = 0;
};

struct GuideStar {
    Point position;
    double mass = 0; // light above the sky, ADU summed over the star
    double snr = 0;
    double hfd = 0; // half-flux diameter, pixels; 0 where the star was found but too faint to measure it
    unsigned peak = 0;
};

struct StarSearch {
    // Stars closer to the frame's edge than this are not chosen: a drift would take them off it.
    unsigned edgeMargin = 24;
    // Guide stars averaged at most; the first is the one the lock position names.
    unsigned maxStars = 5;
    // Brighter stars would saturate in a moment of good seeing, their centroid no longer their own.
    double maxPeakFraction = 0.75;
    // Fainter stars are too noisy to guide on.
    double minSnr = 8.0;
    // The longer axis of a star's light over its shorter one: above this it is a double or trailed star.
    double maxElongation = 1.6;
    // Stars chosen keep at least this far apart, so their search boxes do not hold each other.
    double minSeparation = 40.0;
};

// The stars to guide on, best first: bright but unsaturated, round, single (no hot pixel: a one-cell spot is not a
// star), away from the edges and from each other. Found with the client layer's star measurement over overlapping
// tiles of the frame, so a field with many stars gives several spread over it. Empty when none qualifies.
std::vector<GuideStar> selectGuideStars(const MosaicView &image, const StarSearch &search = {});

// The brightest star within searchRadius pixels of expected, measured again: its sub-pixel centroid, its light and
// SNR against the sky about it. Nothing when no star of at least minSnr is there (a cloud, the star gone off the
// frame).
std::optional<GuideStar> findStarNear(const MosaicView &image, Point expected, unsigned searchRadius, double minSnr);

// The centroid of the light about start within radius pixels, above a sky of sky ADU per site, refined until it
// stands still: taken on the sums of 2 x 2 sites at every position, so it has the sensor's full resolution and no
// pull from the colour mosaic.
Point refineCentroid(const MosaicView &image, Point start, double radius, double sky);

// The ratio of the long to the short axis of the light about a position (second moments of the 2 x 2 site sums well
// above the sky's noise, per site): 1 for a round star.
double elongationAt(const MosaicView &image, Point centre, double radius, double sky, double noise);

} // namespace korvelux::guider
