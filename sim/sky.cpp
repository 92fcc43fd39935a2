// sky.cpp: a deterministic star field with sky background, drawn in focus or defocused, and sampled along the
// field's path.
#include "sim/sky.h"
#include "sim/splitmix.h"

#include "sim/star_profile.h"
#include "wire/wire_format.h"

#include <cmath>
#include <mutex>

namespace korvelux::sim {

namespace {

constexpr int FIELD_COLUMNS = static_cast<int>(wire::SENSOR_COLUMNS);
constexpr int FIELD_ROWS = static_cast<int>(wire::SENSOR_ROWS);
constexpr int STAR_COUNT = 400;
// A dark site's sky: at the default gain (4.5 times unit gain) a 2 s frame
// shows it at about 13% of full scale, and it brightens with the exposure.
constexpr float SKY_BACKGROUND = 3.0f; // ADU per second
// Faint stars are many, bright ones few: at the default gain and 2 s the
// faint ones stand well clear of the sky's noise without saturating, and the
// brightest third saturate, as on a real sky.
constexpr double FAINTEST_STAR = 30.0; // total ADU per second
constexpr double BRIGHTEST_STAR = 6000.0;
constexpr std::uint64_t FIELD_SEED = 0x6B6F7276656C7578ull;

std::shared_ptr<const StarMap> drawStars(double defocusPixels) {
    auto map = std::make_shared<StarMap>();
    map->defocus = defocusPixels;
    map->flux.assign(static_cast<std::size_t>(FIELD_COLUMNS) * FIELD_ROWS, 0.0f);
    const StarProfile profile(defocusPixels);
    const int reach = profile.reach();
    for (const Star &star : *seededStars()) {
        const double cx = star.x, cy = star.y, flux = star.flux;
        for (int y = static_cast<int>(cy) - reach; y <= static_cast<int>(cy) + reach; ++y) {
            if (y < 0 || y >= FIELD_ROWS) continue;
            for (int x = static_cast<int>(cx) - reach; x <= static_cast<int>(cx) + reach; ++x) {
                if (x < 0 || x >= FIELD_COLUMNS) continue;
                map->flux[static_cast<std::size_t>(y) * FIELD_COLUMNS + x] +=
                    static_cast<float>(flux * profile.at(std::hypot(x - cx, y - cy)));
            }
        }
    }
    return map;
}

} // namespace

std::shared_ptr<const std::vector<Star>> seededStars() {
    static const std::shared_ptr<const std::vector<Star>> stars = [] {
        auto list = std::make_shared<std::vector<Star>>();
        std::uint64_t state = FIELD_SEED;
        for (int s = 0; s < STAR_COUNT; ++s) {
            const double cx = unit(state) * FIELD_COLUMNS;
            const double cy = unit(state) * FIELD_ROWS;
            // Log-uniform in flux, weighted towards the faint end.
            const double flux = FAINTEST_STAR * std::pow(BRIGHTEST_STAR / FAINTEST_STAR, unit(state) * unit(state));
            list->push_back({cx, cy, flux});
        }
        return list;
    }();
    return stars;
}

float skyBackground() { return SKY_BACKGROUND; }

namespace {
// The maps drawn so far. Built when the library loads, not on first use: what is built first is destroyed last, so
// the cache outlives the exposure thread, whose end at unload or exit is arranged at its first frame and so comes
// before. Built on first use, the cache would be destroyed while that thread could still draw a frame from it.
struct StarMapCache {
    std::mutex mutex;
    std::shared_ptr<const StarMap> inFocus;       // under mutex
    std::shared_ptr<const StarMap> lastDefocused; // under mutex
};
StarMapCache starMapCache;
} // namespace

std::shared_ptr<const StarMap> starMapFor(double defocusPixels) {
    defocusPixels = std::isfinite(defocusPixels) ? std::abs(defocusPixels) : 0.0;
    StarMapCache &cache = starMapCache;
    const std::lock_guard lock(cache.mutex);
    if (defocusPixels == 0.0) {
        if (!cache.inFocus) cache.inFocus = drawStars(0.0);
        return cache.inFocus;
    }
    if (!cache.lastDefocused || cache.lastDefocused->defocus != defocusPixels)
        cache.lastDefocused = drawStars(defocusPixels);
    return cache.lastDefocused;
}

SkyRow::SkyRow(const StarMap &stars, int sensorY, const FieldPath &path) : count_(path.count) {
    const float *map = stars.flux.data();
    for (unsigned i = 0; i < count_; ++i) {
        const FieldOffset &offset = path.samples[i];
        Sample &s = samples_[i];
        const double fy = sensorY - offset.y, fx = -offset.x;
        const double y0 = std::floor(fy), x0 = std::floor(fx);
        s.ay = static_cast<float>(fy - y0);
        s.ax = static_cast<float>(fx - x0);
        s.shiftX = static_cast<int>(x0);
        const int row = static_cast<int>(y0);
        if (row >= 0 && row < FIELD_ROWS) s.top = map + static_cast<std::size_t>(row) * FIELD_COLUMNS;
        if (row + 1 >= 0 && row + 1 < FIELD_ROWS) s.bottom = map + static_cast<std::size_t>(row + 1) * FIELD_COLUMNS;
    }
}

float SkyRow::flux(int sensorX) const {
    float stars = 0.0f;
    for (unsigned i = 0; i < count_; ++i) {
        const Sample &s = samples_[i];
        const int x = sensorX + s.shiftX;
        const auto at = [x](const float *row, int dx) {
            const int column = x + dx;
            return row != nullptr && column >= 0 && column < FIELD_COLUMNS ? row[column] : 0.0f;
        };
        const float top = at(s.top, 0) * (1 - s.ax) + at(s.top, 1) * s.ax;
        const float bottom = at(s.bottom, 0) * (1 - s.ax) + at(s.bottom, 1) * s.ax;
        stars += top * (1 - s.ay) + bottom * s.ay;
    }
    return SKY_BACKGROUND + stars / static_cast<float>(count_);
}

} // namespace korvelux::sim
