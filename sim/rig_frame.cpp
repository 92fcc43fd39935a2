// rig_frame.cpp: a rig frame's stars drawn over its window, and its pixels read out as a sensor with defects would.
#include "sim/rig_frame.h"

#include "sim/frame_content.h"
#include "sim/sky.h"
#include "sim/star_profile.h"
#include "wire/wire_format.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace korvelux::sim {

namespace {

constexpr double BIAS = 6.0;                               // ADU of an unexposed pixel
constexpr double READ_ELECTRONS = 0.6;                     // the sensor's read noise before the amplifier, electrons
constexpr double CONVERTER_NOISE = 1.2;                    // ADU the converter adds whatever the gain
constexpr double CELL = 0.25;                              // pixels: path positions closer than this are drawn as one
constexpr std::uint64_t SENSOR_SEED = 0x686F7470697865ull; // hot sites belong to the sensor, not to a run
constexpr double SQRT3 = 1.7320508075688772;
constexpr std::int64_t SENSOR_COLUMNS = wire::SENSOR_COLUMNS, SENSOR_ROWS = wire::SENSOR_ROWS;

std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double normalDeviate(std::uint64_t seed, std::uint64_t frame, std::uint64_t line, std::uint64_t column) {
    const std::uint64_t h = mix(seed ^ (frame * 0x9E3779B97F4A7C15ull) ^ (line << 24) ^ column);
    const double sum = static_cast<double>(h & 0xFFFF) + static_cast<double>((h >> 16) & 0xFFFF) +
                       static_cast<double>((h >> 32) & 0xFFFF) + static_cast<double>(h >> 48);
    return (sum / 65536.0 - 2.0) * SQRT3;
}

} // namespace

std::vector<PathCell> pathCells(const std::vector<PathCell> &samples) {
    std::map<std::pair<long, long>, double> cells;
    double total = 0;
    for (const PathCell &s : samples) {
        cells[{std::lround(s.x / CELL), std::lround(s.y / CELL)}] += s.weight;
        total += s.weight;
    }
    std::vector<PathCell> out;
    out.reserve(cells.size());
    for (const auto &[at, weight] : cells)
        out.push_back({at.first * CELL, at.second * CELL, total > 0 ? weight / total : 0.0});
    return out;
}

double hotSiteRate(std::int64_t sensorX, std::int64_t sensorY, double perMillion) {
    if (perMillion <= 0) return 0.0;
    const std::uint64_t h =
        mix(SENSOR_SEED ^ (static_cast<std::uint64_t>(sensorY) << 32) ^ static_cast<std::uint64_t>(sensorX));
    if (static_cast<double>(h & 0xFFFFFFFF) >= perMillion * 1e-6 * 4294967296.0) return 0.0;
    // Most hot sites are warm, a few glow: 2 to 60 electrons per second.
    const double u = static_cast<double>(h >> 40) / 16777216.0;
    return 2.0 * std::pow(30.0, u * u);
}

std::shared_ptr<const std::vector<float>> hotSiteRates(double perMillion) {
    // Built once for the sensor and kept for the last density asked: a frame reads it, it computes nothing.
    static std::mutex mutex;
    static std::shared_ptr<const std::vector<float>> kept;
    static double keptFor = -1;
    const std::lock_guard lock(mutex);
    if (!kept || keptFor != perMillion) {
        auto rates = std::make_shared<std::vector<float>>(static_cast<std::size_t>(SENSOR_COLUMNS) * SENSOR_ROWS);
        for (std::int64_t y = 0; y < SENSOR_ROWS; ++y)
            for (std::int64_t x = 0; x < SENSOR_COLUMNS; ++x)
                (*rates)[static_cast<std::size_t>(y * SENSOR_COLUMNS + x)] =
                    static_cast<float>(hotSiteRate(x, y, perMillion));
        kept = std::move(rates);
        keptFor = perMillion;
    }
    return kept;
}

double readNoiseAdu(double gain) { return std::hypot(READ_ELECTRONS * gain, CONVERTER_NOISE); }

RigFrame::RigFrame(const RigExposure &e, const SensorReadout &r, std::uint64_t lines)
    : rig_(e.rig), seed_(e.seed), transmission_(e.transmission),
      skyOutside_(static_cast<float>(skyBackground() * e.transmission + e.rig.darkCurrent)), binned_(r.binning == 2),
      profile_(e.defocus, e.sigma) {
    // The sites a window reads: at binning 2, pixel c combines sites 4(c/2) + c%2 and two further on, and rows
    // likewise, so the map reaches two sites past twice the window.
    const std::int64_t b = r.binning == 2 ? 2 : 1;
    mapX_ = r.windowX;
    mapY_ = r.windowY;
    mapWidth_ = std::int64_t{r.streamedColumns} * b + 2 * (b - 1);
    mapHeight_ = static_cast<std::int64_t>(lines) * b + 2 * (b - 1);
    // Not zeroed here: each band is zeroed when it is drawn.
    map_.reset(new float[static_cast<std::size_t>(mapWidth_ * mapHeight_)]);
    if (rig_.hotPixels > 0) hot_ = hotSiteRates(rig_.hotPixels);
    if (rig_.planet != 0) {
        drawPlanet(e);
        return;
    }
    if (!e.stars) return;
    const int reach = profile_.reach();
    for (const Star &star : *e.stars)
        for (const PathCell &cell : e.path) {
            const double cx = star.x + cell.x - static_cast<double>(mapX_);
            const double cy = star.y + cell.y - static_cast<double>(mapY_);
            const auto x0 = static_cast<std::int64_t>(std::floor(cx)), y0 = static_cast<std::int64_t>(std::floor(cy));
            if (x0 + reach < 0 || y0 + reach < 0 || x0 - reach >= mapWidth_ || y0 - reach >= mapHeight_) continue;
            spots_.push_back({std::max<std::int64_t>(0, y0 - reach), cx, cy, star.flux * cell.weight});
        }
    std::sort(spots_.begin(), spots_.end(), [](const Spot &a, const Spot &b) { return a.top < b.top; });
}

std::int64_t RigFrame::firstMapRow(std::uint64_t line) const {
    return binned_ ? 4 * static_cast<std::int64_t>(line / 2) + static_cast<std::int64_t>(line % 2)
                   : static_cast<std::int64_t>(line);
}

void RigFrame::prepareLines(std::uint64_t fromLine, std::uint64_t toLine) const {
    if (toLine <= fromLine) return;
    // Binned, lines 2k and 2k + 1 read rows 4k to 4k + 3 between them: a band from an even line starts on the row
    // after the last one the band before it reads.
    drawRows(firstMapRow(fromLine), firstMapRow(toLine - 1) + (binned_ ? 3 : 1));
}

void RigFrame::drawRows(std::int64_t from, std::int64_t to) const {
    from = std::max<std::int64_t>(from, 0);
    to = std::min(to, mapHeight_);
    if (to <= from) return;
    const int reach = profile_.reach();
    std::fill(map_.get() + from * mapWidth_, map_.get() + to * mapWidth_, 0.0f);
    // Every spot whose light reaches the band, in the order of their first rows whichever band draws them, so that
    // a site sums the same spots in the same order however the map is cut into bands. A spot reaching row `from`
    // starts at most 2 * reach rows above it.
    const std::int64_t earliestTop = std::max<std::int64_t>(0, from - 2 * reach - 1);
    auto spot = std::lower_bound(spots_.begin(), spots_.end(), earliestTop,
                                 [](const Spot &s, std::int64_t top) { return s.top < top; });
    for (; spot != spots_.end() && spot->top < to; ++spot) {
        const Spot &s = *spot;
        const auto x0 = static_cast<std::int64_t>(std::floor(s.x)), y0 = static_cast<std::int64_t>(std::floor(s.y));
        for (std::int64_t y = std::max(s.top, from); y <= std::min(to - 1, y0 + reach); ++y) {
            float *row = map_.get() + y * mapWidth_;
            const double dy = static_cast<double>(y) - s.y;
            for (std::int64_t x = std::max<std::int64_t>(0, x0 - reach); x <= std::min(mapWidth_ - 1, x0 + reach); ++x)
                row[x] += static_cast<float>(s.flux * profile_.at(std::hypot(static_cast<double>(x) - s.x, dy)));
        }
    }
    // Then every site's own light and charge: the sky through the clouds, the dark current, the hot sites.
    const auto sky = static_cast<float>(skyBackground() * transmission_ + rig_.darkCurrent);
    const auto transmission = static_cast<float>(transmission_);
    for (std::int64_t y = from; y < to; ++y) {
        float *row = map_.get() + y * mapWidth_;
        const std::int64_t sensorY = mapY_ + y;
        const float *hotRow = hot_ && sensorY < SENSOR_ROWS ? hot_->data() + sensorY * SENSOR_COLUMNS + mapX_ : nullptr;
        const std::int64_t hotColumns = std::clamp<std::int64_t>(SENSOR_COLUMNS - mapX_, 0, mapWidth_);
        for (std::int64_t x = 0; x < mapWidth_; ++x)
            row[x] = row[x] * transmission + sky;
        if (hotRow != nullptr)
            for (std::int64_t x = 0; x < hotColumns; ++x)
                row[x] += hotRow[x];
        if (y >= planetY_ && y < planetY_ + planetHeight_) {
            const float *planetRow = planet_.data() + (y - planetY_) * planetWidth_;
            for (std::int64_t x = std::max<std::int64_t>(0, planetX_); x < std::min(mapWidth_, planetX_ + planetWidth_);
                 ++x)
                row[x] += planetRow[x - planetX_] * transmission;
        }
    }
}

namespace {
constexpr double PLANET_SURFACE = 8000.0; // electrons per second per site at the disc's centre
constexpr double LIMB_DARKENING = 0.6;    // the limb's light falls to 1 - this
// Moons as fractions of the planet's radius: where they stand east of it, their radius and light.
struct Moon {
    double offset, radius, brightness;
};
constexpr Moon MOONS[] = {{2.6, 0.06, 0.8}, {-4.1, 0.05, 0.9}};
} // namespace

void RigFrame::drawPlanet(const RigExposure &e) {
    const double radius = rig_.planetDiameter / 2 / rig_.arcsecPerPixel();
    const double sigma = std::hypot(e.sigma, e.defocus / 2);
    const auto blurReach = static_cast<std::int64_t>(std::ceil(3 * sigma));
    // The box: the planet, its moons, the path's cells and the blur, about the sensor's centre.
    double spanX = radius * 4.3, spanY = radius * 1.2;
    for (const PathCell &c : e.path) {
        spanX = std::max(spanX, radius * 4.3 + std::abs(c.x));
        spanY = std::max(spanY, radius * 1.2 + std::abs(c.y));
    }
    const double cx = wire::SENSOR_COLUMNS / 2.0 - static_cast<double>(mapX_);
    const double cy = wire::SENSOR_ROWS / 2.0 - static_cast<double>(mapY_);
    planetX_ = static_cast<std::int64_t>(std::floor(cx - spanX)) - blurReach;
    planetY_ = static_cast<std::int64_t>(std::floor(cy - spanY)) - blurReach;
    planetWidth_ = static_cast<std::int64_t>(std::ceil(2 * spanX)) + 2 * blurReach + 2;
    planetHeight_ = static_cast<std::int64_t>(std::ceil(2 * spanY)) + 2 * blurReach + 2;
    std::vector<float> sharp(static_cast<std::size_t>(planetWidth_ * planetHeight_), 0.0f);
    // The disc with its limb darkening and belts, and the moons, at each cell of the path.
    for (const PathCell &cell : e.path)
        for (std::int64_t y = 0; y < planetHeight_; ++y)
            for (std::int64_t x = 0; x < planetWidth_; ++x) {
                const double dx = static_cast<double>(planetX_ + x) + 0.5 - (cx + cell.x);
                const double dy = static_cast<double>(planetY_ + y) + 0.5 - (cy + cell.y);
                double light = 0;
                // An oblate disc, as a fast-turning gas giant's is.
                const double r2 = (dx * dx + dy * dy / 0.87) / (radius * radius);
                if (r2 < 1) {
                    const double mu = std::sqrt(1 - r2);
                    const double latitude = dy / radius;
                    const double belts = 1 - 0.35 * std::pow(std::sin(latitude * 9.0 + 0.4), 8);
                    light = PLANET_SURFACE * (1 - LIMB_DARKENING * (1 - mu)) * belts;
                }
                for (const Moon &m : MOONS) {
                    const double mx = dx - m.offset * radius, rr = std::max(0.6, m.radius * radius);
                    if (mx * mx + dy * dy < rr * rr) light += PLANET_SURFACE * m.brightness;
                }
                sharp[static_cast<std::size_t>(y * planetWidth_ + x)] += static_cast<float>(light * cell.weight);
            }
    // The seeing's blur (and any defocus, as a wider Gaussian), in two passes.
    std::vector<float> kernel(static_cast<std::size_t>(2 * blurReach + 1));
    double total = 0;
    for (std::int64_t i = -blurReach; i <= blurReach; ++i)
        total += kernel[static_cast<std::size_t>(i + blurReach)] =
            static_cast<float>(std::exp(-static_cast<double>(i * i) / (2 * sigma * sigma)));
    for (float &k : kernel)
        k = static_cast<float>(k / total);
    std::vector<float> across(sharp.size(), 0.0f);
    for (std::int64_t y = 0; y < planetHeight_; ++y)
        for (std::int64_t x = 0; x < planetWidth_; ++x)
            for (std::int64_t i = -blurReach; i <= blurReach; ++i)
                if (x + i >= 0 && x + i < planetWidth_)
                    across[static_cast<std::size_t>(y * planetWidth_ + x)] +=
                        kernel[static_cast<std::size_t>(i + blurReach)] *
                        sharp[static_cast<std::size_t>(y * planetWidth_ + x + i)];
    planet_.assign(sharp.size(), 0.0f);
    for (std::int64_t y = 0; y < planetHeight_; ++y)
        for (std::int64_t i = -blurReach; i <= blurReach; ++i)
            if (y + i >= 0 && y + i < planetHeight_)
                for (std::int64_t x = 0; x < planetWidth_; ++x)
                    planet_[static_cast<std::size_t>(y * planetWidth_ + x)] +=
                        kernel[static_cast<std::size_t>(i + blurReach)] *
                        across[static_cast<std::size_t>((y + i) * planetWidth_ + x)];
}

float RigFrame::siteRate(std::int64_t sensorX, std::int64_t sensorY) const {
    const std::int64_t x = sensorX - mapX_, y = sensorY - mapY_;
    if (x < 0 || y < 0 || x >= mapWidth_ || y >= mapHeight_) return skyOutside_;
    return map_[static_cast<std::size_t>(y * mapWidth_ + x)];
}

void RigFrame::renderLine(const SensorReadout &r, std::uint64_t frameIndex, std::uint64_t line, std::uint32_t first,
                          std::uint32_t end, std::uint8_t *out) const {
    const bool binned = r.binning == 2;
    const double seconds = r.exposureMs / 1000.0;
    const std::int64_t firstRow = mapY_ + firstMapRow(line);
    // The mosaic follows the line's parity from the window's first row, as the sensor's colour sites do.
    const bool greenRed = (r.windowY + line) % 2 == 0;
    const double evenGain = gainFactor(greenRed ? r.gain2 : r.gain3),
                 oddGain = gainFactor(greenRed ? r.gain1 : r.gain2);
    const double evenNoise = readNoiseAdu(evenGain), oddNoise = readNoiseAdu(oddGain);
    const int sites = binned ? 2 : 1;
    for (std::uint32_t c = first; c < end; ++c) {
        const std::int64_t firstColumn = binned
                                             ? std::int64_t{r.windowX} + 4 * std::int64_t{c / 2} + std::int64_t{c % 2}
                                             : std::int64_t{r.windowX} + c;
        double electrons = 0;
        for (int dy = 0; dy < sites; ++dy)
            for (int dx = 0; dx < sites; ++dx) {
                electrons += siteRate(firstColumn + 2 * dx, firstRow + 2 * dy) * seconds;
            }
        const bool odd = (r.windowX + c) % 2 != 0;
        const double gain = odd ? oddGain : evenGain, readNoise = odd ? oddNoise : evenNoise;
        // Binned sites are read one by one and summed: their read noise adds in quadrature.
        const double signal = electrons * gain;
        const double sigma = std::sqrt(signal * gain + sites * sites * readNoise * readNoise);
        const double value = BIAS + signal + sigma * normalDeviate(seed_, frameIndex, line, c);
        out[c - first] = static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0) + 0.5);
    }
}

} // namespace korvelux::sim
