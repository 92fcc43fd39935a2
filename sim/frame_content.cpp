// frame_content.cpp: test-pattern and sky bytes of a streamed frame.
#include "sim/frame_content.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace korvelux::sim {

namespace {

constexpr double BIAS = 6.0;       // ADU of an unexposed pixel
constexpr double READ_NOISE = 1.5; // ADU
constexpr double SQRT3 = 1.7320508075688772;

std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A unit normal deviate, repeatable per frame and pixel: the sum of four
// uniforms (Irwin-Hall) is close enough for sensor noise and cheap.
double normalDeviate(std::uint64_t frame, std::uint64_t line, std::uint64_t column) {
    const std::uint64_t h = mix((frame << 42) ^ (line << 21) ^ column ^ 0x9E3779B97F4A7C15ull);
    const double sum = static_cast<double>(h & 0xFFFF) + static_cast<double>((h >> 16) & 0xFFFF) +
                       static_cast<double>((h >> 32) & 0xFFFF) + static_cast<double>(h >> 48);
    return (sum / 65536.0 - 2.0) * SQRT3;
}

// The red star of the red-star scene: a round star on a dark sky that only the
// red filter sites see, so a wrong colour pattern shows it green or blue.
constexpr double RED_STAR_X = 1024.5, RED_STAR_Y = 768.5; // sensor pixels, before guide moves
constexpr double RED_STAR_SIGMA = 2.5;                    // pixels
constexpr double RED_STAR_PEAK = 5000.0;                  // ADU per second at unit gain

struct LineContext {
    std::optional<SkyRow> sky;    // the star field's scene
    double sensorY;               // the sensor row the line's flux is sampled at
    double firstGain, secondGain; // gains of the line's even and odd sensor columns
    bool redSites[2];             // whether the even and odd sensor columns of this line are red
};

// The mosaic is fixed to the sensor: even sensor rows are green/red, odd rows
// blue/green, counted from the sensor's first row and column whatever the
// window. A binned pixel combines sites two apart, all of one colour, so it has
// the colour of its first site: a binned line starts on the window's first row
// or the one after it, and the window starts on an even column.
LineContext lineContext(const FrameContent &c, std::uint64_t line) {
    const SensorReadout &r = c.readout;
    const std::uint64_t sensorRow = r.windowY + line * r.binning;
    LineContext l{std::nullopt, static_cast<double>(sensorRow), 1.0, 1.0, {}};
    if (c.stars) l.sky.emplace(*c.stars, static_cast<int>(sensorRow), c.field);
    if ((r.windowY + line) % 2 == 0) {
        l.firstGain = gainFactor(r.gain2);
        l.secondGain = gainFactor(r.gain1);
        l.redSites[1] = true;
    } else {
        l.firstGain = gainFactor(r.gain3);
        l.secondGain = gainFactor(r.gain2);
    }
    return l;
}

double redStarFlux(const FrameContent &c, const LineContext &l, bool red, double sensorX) {
    if (!red) return 0.0;
    double flux = 0.0;
    for (unsigned i = 0; i < c.field.count; ++i) {
        const FieldOffset &at = c.field.samples[i];
        const double dx = sensorX - (RED_STAR_X + at.x), dy = l.sensorY - (RED_STAR_Y + at.y);
        flux += RED_STAR_PEAK * std::exp(-(dx * dx + dy * dy) / (2.0 * RED_STAR_SIGMA * RED_STAR_SIGMA));
    }
    return flux / c.field.count;
}

std::uint8_t skyPixel(const FrameContent &c, const LineContext &l, std::uint64_t line, std::uint32_t column) {
    const SensorReadout &r = c.readout;
    const auto sensorX = static_cast<int>(r.windowX + column * r.binning);
    const unsigned columnParity = (r.windowX + column) % 2;
    const double gain = columnParity == 0 ? l.firstGain : l.secondGain;
    const double flux = c.redStar ? redStarFlux(c, l, l.redSites[columnParity], sensorX)
                        : l.sky   ? l.sky->flux(sensorX)
                                  : 0.0;
    const double signal = flux * c.transmission * (r.exposureMs / 1000.0) * gain;
    const double sigma = std::sqrt(signal * gain + READ_NOISE * READ_NOISE);
    const double value = BIAS + signal + sigma * normalDeviate(c.frameIndex, line, column);
    return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0) + 0.5); // rounded, saturating at 255
}

} // namespace

double gainFactor(std::uint32_t code) {
    if (code >= 1 && code <= 32) return code / 8.0;
    if (code >= 81 && code <= 96) return 4.0 + (code - 80) / 4.0;
    if (code >= 97 && code <= 127) return 8.0 + (code - 96);
    return 1.0;
}

void prepareStreamLines(const FrameContent &content, std::uint64_t fromLine, std::uint64_t toLine) {
    if (content.rig) content.rig->prepareLines(fromLine, toLine);
}

void renderStreamBytes(const FrameContent &content, std::uint64_t offset, std::uint8_t *out, std::uint64_t count) {
    const std::uint64_t lineLength = content.readout.lineLength;
    if (lineLength == 0) {
        std::fill_n(out, count, BLANKING_BYTE);
        return;
    }
    const std::uint32_t columns = content.readout.streamedColumns;
    while (count > 0) {
        const std::uint64_t line = offset / lineLength;
        const auto first = static_cast<std::uint32_t>(offset % lineLength);
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, lineLength - first));
        const std::uint32_t imageEnd = std::clamp(columns, first, first + n);
        if (content.testPattern) {
            const auto base = static_cast<std::uint8_t>(3 * line + content.frameIndex);
            for (std::uint32_t j = first; j < imageEnd; ++j)
                out[j - first] = static_cast<std::uint8_t>(base + j);
        } else if (content.rig && first < imageEnd) {
            content.rig->renderLine(content.readout, content.frameIndex, line, first, imageEnd, out);
        } else if (first < imageEnd) {
            const LineContext l = lineContext(content, line);
            for (std::uint32_t j = first; j < imageEnd; ++j)
                out[j - first] = skyPixel(content, l, line, j);
        }
        std::fill(out + (imageEnd - first), out + n, BLANKING_BYTE);
        out += n;
        offset += n;
        count -= n;
    }
}

} // namespace korvelux::sim
