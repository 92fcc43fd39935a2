// frame_content.cpp: test-pattern and sky bytes of a streamed frame.
#include "sim/frame_content.h"

#include <algorithm>
#include <cmath>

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

struct LineContext {
    SkyRow sky;
    double firstGain, secondGain; // gains of the even and odd columns of this line
};

LineContext lineContext(const FrameContent &c, std::uint64_t line) {
    const SensorReadout &r = c.readout;
    LineContext l{SkyRow(static_cast<int>(r.windowY + line * r.binning), c.field), 1.0, 1.0};
    // Even lines are green/red, odd lines blue/green.
    if (line % 2 == 0) {
        l.firstGain = gainFactor(r.gain2);
        l.secondGain = gainFactor(r.gain1);
    } else {
        l.firstGain = gainFactor(r.gain3);
        l.secondGain = gainFactor(r.gain2);
    }
    return l;
}

std::uint8_t skyPixel(const FrameContent &c, const LineContext &l, std::uint64_t line, std::uint32_t column) {
    const SensorReadout &r = c.readout;
    const auto sensorX = static_cast<int>(r.windowX + column * r.binning);
    const double gain = (column % 2 == 0) ? l.firstGain : l.secondGain;
    const double signal = l.sky.flux(sensorX) * (r.exposureMs / 1000.0) * gain;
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
