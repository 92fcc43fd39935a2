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
      skyOutside_(static_cast<float>(skyBackground() * e.transmission + e.rig.darkCurrent)) {
    // The sites a window reads: at binning 2, pixel c combines sites 4(c/2) + c%2 and two further on, and rows
    // likewise, so the map reaches two sites past twice the window.
    const std::int64_t b = r.binning == 2 ? 2 : 1;
    mapX_ = r.windowX;
    mapY_ = r.windowY;
    mapWidth_ = std::int64_t{r.streamedColumns} * b + 2 * (b - 1);
    mapHeight_ = static_cast<std::int64_t>(lines) * b + 2 * (b - 1);
    map_.assign(static_cast<std::size_t>(mapWidth_ * mapHeight_), 0.0f);
    drawStars(e);
    // Then every site's own light and charge: the sky through the clouds, the dark current, the hot sites.
    const auto sky = static_cast<float>(skyBackground() * transmission_ + rig_.darkCurrent);
    const std::shared_ptr<const std::vector<float>> hot = rig_.hotPixels > 0 ? hotSiteRates(rig_.hotPixels) : nullptr;
    for (std::int64_t y = 0; y < mapHeight_; ++y) {
        float *row = map_.data() + y * mapWidth_;
        const std::int64_t sensorY = mapY_ + y;
        const bool onSensor = hot && sensorY < SENSOR_ROWS;
        const float *hotRow = onSensor ? hot->data() + sensorY * SENSOR_COLUMNS : nullptr;
        for (std::int64_t x = 0; x < mapWidth_; ++x) {
            const std::int64_t sensorX = mapX_ + x;
            row[x] = row[x] * static_cast<float>(transmission_) + sky +
                     (hotRow != nullptr && sensorX < SENSOR_COLUMNS ? hotRow[sensorX] : 0.0f);
        }
    }
}

void RigFrame::drawStars(const RigExposure &e) {
    if (!e.stars) return;
    const StarProfile profile(e.defocus, e.sigma);
    const int reach = profile.reach();
    for (const Star &star : *e.stars)
        for (const PathCell &cell : e.path) {
            const double cx = star.x + cell.x - static_cast<double>(mapX_);
            const double cy = star.y + cell.y - static_cast<double>(mapY_);
            const auto x0 = static_cast<std::int64_t>(std::floor(cx)), y0 = static_cast<std::int64_t>(std::floor(cy));
            if (x0 + reach < 0 || y0 + reach < 0 || x0 - reach >= mapWidth_ || y0 - reach >= mapHeight_) continue;
            const double flux = star.flux * cell.weight;
            for (std::int64_t y = std::max<std::int64_t>(0, y0 - reach); y <= std::min(mapHeight_ - 1, y0 + reach);
                 ++y) {
                float *row = map_.data() + y * mapWidth_;
                const double dy = static_cast<double>(y) - cy;
                for (std::int64_t x = std::max<std::int64_t>(0, x0 - reach); x <= std::min(mapWidth_ - 1, x0 + reach);
                     ++x)
                    row[x] += static_cast<float>(flux * profile.at(std::hypot(static_cast<double>(x) - cx, dy)));
            }
        }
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
    const std::int64_t firstRow =
        binned ? std::int64_t{r.windowY} + 4 * static_cast<std::int64_t>(line / 2) + static_cast<std::int64_t>(line % 2)
               : std::int64_t{r.windowY} + static_cast<std::int64_t>(line);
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
