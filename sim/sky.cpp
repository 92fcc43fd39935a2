// sky.cpp: a deterministic star field with sky background, and its guide offset.
#include "sim/sky.h"

#include "wire/wire_format.h"

#include <cmath>
#include <vector>

namespace korvelux::sim {

namespace {

// Renders a fixed pseudo-random star field once into a sensor-sized map of ADU per second, then
// samples that map at sub-pixel positions. Guide pulses change just the FieldOffset; the map
// itself is never redrawn. For one sensor row, the SkyRow constructor turns the offset into two
// map row pointers, a column shift and blend weights, and flux() blends four map pixels per column
// with them. The row pointers stay valid because the map is a function-local static that does not
// change after its first use.
constexpr int FIELD_COLUMNS = static_cast<int>(wire::SENSOR_COLUMNS);
constexpr int FIELD_ROWS = static_cast<int>(wire::SENSOR_ROWS);
constexpr int STAR_COUNT = 400;
constexpr float SKY_BACKGROUND = 30.0f; // ADU per second
constexpr double STAR_SIGMA = 1.3;      // pixels
// A pixel left out of a star's square is more than 6 pixels from its centre, where the Gaussian is
// below exp(-36 / 3.38), about 0.00002 of the peak.
constexpr int STAR_RADIUS = 6;
constexpr double FAINTEST_STAR = 300.0; // total ADU per second
constexpr double BRIGHTEST_STAR = 60000.0;
constexpr std::uint64_t FIELD_SEED = 0x6B6F7276656C7578ull;

std::uint64_t splitmix(std::uint64_t &state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
// Keeps the top 53 bits, as many as a double holds exactly, and scales them into [0, 1). The
// result never reaches 1, so a star centre stays below FIELD_COLUMNS and FIELD_ROWS.
double unit(std::uint64_t &state) { return static_cast<double>(splitmix(state) >> 11) * 0x1.0p-53; }

// The stars rendered once onto a sensor-sized map of ADU per second.
const std::vector<float> &starMap() {
    static const std::vector<float> map = [] {
        std::vector<float> m(static_cast<std::size_t>(FIELD_COLUMNS) * FIELD_ROWS, 0.0f);
        std::uint64_t state = FIELD_SEED;
        const double twoSigma2 = 2.0 * STAR_SIGMA * STAR_SIGMA;
        for (int s = 0; s < STAR_COUNT; ++s) {
            // Each star takes four draws from the one state: x, y and two for flux. An added,
            // removed or moved draw changes the whole field after it.
            const double cx = unit(state) * FIELD_COLUMNS;
            const double cy = unit(state) * FIELD_ROWS;
            // Faint stars are many, bright ones few: log-uniform in flux.
            const double flux = FAINTEST_STAR * std::pow(BRIGHTEST_STAR / FAINTEST_STAR, unit(state) * unit(state));
            // A 2D Gaussian sums to peak * pi * 2 sigma^2, so this division makes the star's
            // pixels add up to about flux: 300 ADU gives a peak near 28.
            const double peak = flux / (3.14159265358979 * twoSigma2);
            for (int y = static_cast<int>(cy) - STAR_RADIUS; y <= static_cast<int>(cy) + STAR_RADIUS; ++y) {
                if (y < 0 || y >= FIELD_ROWS) continue;
                for (int x = static_cast<int>(cx) - STAR_RADIUS; x <= static_cast<int>(cx) + STAR_RADIUS; ++x) {
                    if (x < 0 || x >= FIELD_COLUMNS) continue;
                    const double dx = x - cx, dy = y - cy;
                    // Adds rather than assigns, so that overlapping stars sum their light.
                    m[static_cast<std::size_t>(y) * FIELD_COLUMNS + x] +=
                        static_cast<float>(peak * std::exp(-(dx * dx + dy * dy) / twoSigma2));
                }
            }
        }
        return m;
    }();
    return map;
}

// 2000 tenths are 200 ms, which at 0.005 pixels per ms move the field by 1 pixel.
double pulseMove(std::int32_t tenthsOfMs) { return tenthsOfMs < 0 ? 0.0 : tenthsOfMs / 10.0 * GUIDE_PIXELS_PER_MS; }

} // namespace

void applyGuidePulse(FieldOffset &field, std::uint16_t direction, std::int32_t xDuration, std::int32_t yDuration) {
    const double dx = pulseMove(xDuration), dy = pulseMove(yDuration);
    if (direction & 0x1) field.x += dx;
    if (direction & 0x2) field.x -= dx;
    if (direction & 0x4) field.y += dy;
    if (direction & 0x8) field.y -= dy;
}

SkyRow::SkyRow(int sensorY, FieldOffset offset) {
    const std::vector<float> &map = starMap();
    const double fy = sensorY - offset.y, fx = -offset.x;
    // floor, not a cast, because the sample point can be negative: an x offset of 0.25 gives fx =
    // -0.25, so x0 = -1 and ax_ = 0.75. A cast would give column 0 and a weight of -0.25.
    const double y0 = std::floor(fy), x0 = std::floor(fx);
    ay_ = static_cast<float>(fy - y0);
    ax_ = static_cast<float>(fx - x0);
    shiftX_ = static_cast<int>(x0);
    const int row = static_cast<int>(y0);
    // The two rows are tested separately, so a sample between map rows -1 and 0 still gets light
    // from row 0 through bottom_.
    if (row >= 0 && row < FIELD_ROWS) top_ = map.data() + static_cast<std::size_t>(row) * FIELD_COLUMNS;
    if (row + 1 >= 0 && row + 1 < FIELD_ROWS) bottom_ = map.data() + static_cast<std::size_t>(row + 1) * FIELD_COLUMNS;
}

float SkyRow::flux(int sensorX) const {
    const int x = sensorX + shiftX_;
    const auto at = [x](const float *row, int dx) {
        const int column = x + dx;
        return row != nullptr && column >= 0 && column < FIELD_COLUMNS ? row[column] : 0.0f;
    };
    const float top = at(top_, 0) * (1 - ax_) + at(top_, 1) * ax_;
    const float bottom = at(bottom_, 0) * (1 - ax_) + at(bottom_, 1) * ax_;
    return SKY_BACKGROUND + top * (1 - ay_) + bottom * ay_;
}

} // namespace korvelux::sim
