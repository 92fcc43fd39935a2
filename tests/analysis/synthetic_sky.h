// synthetic_sky.h: mosaics of Gaussian stars of known width drawn as a colour sensor would record them.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace korvelux::client::test {

// Each site's response to the same light, in the sensor's pattern (even rows green, red; odd rows blue, green),
// so a mosaic looks like one of a colour sensor with a greenish response.
inline constexpr std::array<double, 4> CHANNEL_SCALE{1.0, 0.7, 0.5, 1.0}; // (row parity * 2 + column parity)

struct SyntheticStar {
    double x = 0, y = 0; // centre in raw pixels, (0, 0) the centre of the first pixel
    double sigma = 1;    // of the Gaussian, in raw pixels
    double peak = 100;   // ADU at the centre for a site of scale 1, before sampling
};

class SyntheticSky {
  public:
    SyntheticSky(unsigned width, unsigned height, double background, double noise, unsigned seed = 1);
    // Adds the star's light integrated over each pixel.
    void add(const SyntheticStar &star);
    // Scaled per site, with the background and Gaussian noise, rounded and held to 0..255.
    std::vector<std::uint8_t> mosaic();

    unsigned width() const { return width_; }
    unsigned height() const { return height_; }

  private:
    unsigned width_, height_;
    double background_, noise_;
    std::mt19937 random_;
    std::vector<double> light_;
};

} // namespace korvelux::client::test
