// star_profile.cpp: the Gaussian of a star in focus, and its convolution with the defocus disc.
#include "sim/star_profile.h"

#include <algorithm>
#include <cmath>

namespace korvelux::sim {

namespace {

constexpr double PI = 3.14159265358979;
constexpr double REACH_SIGMAS = 4.6; // beyond this a star adds nothing worth drawing
constexpr double TABLE_STEP = 0.05;
constexpr double INTEGRATION_STEP = 0.05;

// The modified Bessel function I0 scaled by exp(-x), for x >= 0: the polynomial approximations of Abramowitz and
// Stegun (9.8.1, 9.8.2), good to a few parts in ten million, which stay finite where I0 itself overflows.
double besselI0Scaled(double x) {
    const double t = x / 3.75;
    if (t <= 1.0) {
        const double t2 = t * t;
        const double i0 =
            1.0 + t2 * (3.5156229 +
                        t2 * (3.0899424 + t2 * (1.2067492 + t2 * (0.2659732 + t2 * (0.0360768 + t2 * 0.0045813)))));
        return i0 * std::exp(-x);
    }
    const double u = 1.0 / t;
    const double p =
        0.39894228 +
        u * (0.01328592 +
             u * (0.00225319 +
                  u * (-0.00157565 +
                       u * (0.00916281 + u * (-0.02057706 + u * (0.02635537 + u * (-0.01647633 + u * 0.00392377)))))));
    return p / std::sqrt(x);
}

double gaussian(double sigma, double distance) {
    const double twoSigma2 = 2.0 * sigma * sigma;
    return std::exp(-distance * distance / twoSigma2) / (PI * twoSigma2);
}

// The uniform disc of radius r convolved with the seeing's Gaussian, at a distance from the centre: the Gaussian's
// ring average over each circle of the disc, which is a Bessel function of the two radii, summed over the circles.
double blurredDisc(double sigma, double radius, double distance) {
    const double s2 = sigma * sigma;
    const int steps = std::max(1, static_cast<int>(std::ceil(radius / INTEGRATION_STEP)));
    const double ds = radius / steps;
    double sum = 0.0;
    for (int i = 0; i < steps; ++i) {
        const double s = (i + 0.5) * ds;
        const double d = distance - s;
        sum += s * std::exp(-d * d / (2.0 * s2)) * besselI0Scaled(distance * s / s2) * ds;
    }
    return sum / s2 / (PI * radius * radius);
}

} // namespace

StarProfile::StarProfile(double defocusPixels, double sigma)
    : defocus_(std::min(std::abs(defocusPixels), MAX_DEFOCUS)), sigma_(sigma) {
    const int focusedReach = static_cast<int>(std::ceil(REACH_SIGMAS * sigma_));
    if (!(defocus_ > 0.0) || !std::isfinite(defocus_)) {
        defocus_ = 0.0;
        reach_ = focusedReach;
        return;
    }
    reach_ = static_cast<int>(std::ceil(defocus_)) + focusedReach;
    const auto entries = static_cast<std::size_t>(std::ceil(reach_ * std::sqrt(2.0) / TABLE_STEP)) + 2;
    table_.resize(entries);
    for (std::size_t i = 0; i < entries; ++i)
        table_[i] = blurredDisc(sigma_, defocus_, static_cast<double>(i) * TABLE_STEP);
}

double StarProfile::at(double distance) const {
    if (defocus_ == 0.0) return gaussian(sigma_, distance);
    const double position = distance / TABLE_STEP;
    const auto i = static_cast<std::size_t>(position);
    if (i + 1 >= table_.size()) return 0.0;
    const double f = position - static_cast<double>(i);
    return table_[i] * (1.0 - f) + table_[i + 1] * f;
}

} // namespace korvelux::sim
