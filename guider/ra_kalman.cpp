// ra_kalman.cpp: the Kalman filter of the mount's own RA motion and the move that follows it.
#include "ra_kalman.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace korvelux::guider {
namespace {

// One frame's noise before it has been measured: a seeing of a few arc-seconds at a guider's usual scale.
constexpr double DEFAULT_NOISE = 0.25; // pixels
// What the filter starts from: the rate and acceleration unknown within a few times the largest a mount shows.
constexpr double START_RATE_SIGMA = 0.2;   // pixels per second
constexpr double START_ACCEL_SIGMA = 0.01; // pixels per second^2
// How fast the noise's estimate follows a change in the seeing: about the last twenty frames weigh.
constexpr double NOISE_WEIGHT = 0.05;
// A frame this many standard deviations from where the filter expected it is no noise but a step (a gust, a bump
// of the mount): the position starts again from it and the offset is corrected whole.
constexpr double STEP_SIGMAS = 5;
constexpr unsigned STEP_FRAMES = 5; // frames of noise measured before a step is told from it
constexpr std::size_t INTERVAL_FRAMES = 10;

} // namespace

double RaKalman::noise() const { return differences_ ? std::sqrt(variance_) : DEFAULT_NOISE; }

double RaKalman::move(double offset, double seconds, const KalmanSettings &settings) {
    const double z = offset + sent_; // where the star would stand had no correction been sent
    positions_.push_back(z);
    if (positions_.size() > 3) positions_.pop_front();
    if (positions_.size() == 3) {
        // A second difference holds six times a frame's noise variance and next to nothing of a smooth motion.
        const double d = positions_[2] - 2 * positions_[1] + positions_[0];
        ++differences_;
        const double w = std::max(NOISE_WEIGHT, 1.0 / differences_);
        variance_ += w * (d * d / 6 - variance_);
    }
    const double r = std::max(noise() * noise(), 1e-6);
    bool step = false;
    if (!started_) {
        started_ = true;
        x_ = {z, 0, 0};
        p_ = {};
        p_[0][0] = r;
        p_[1][1] = START_RATE_SIGMA * START_RATE_SIGMA;
        p_[2][2] = START_ACCEL_SIGMA * START_ACCEL_SIGMA;
    } else {
        const double dt = seconds - t_;
        if (dt > 0) {
            intervals_.push_back(dt);
            if (intervals_.size() > INTERVAL_FRAMES) intervals_.pop_front();
        }
        // Predict: constant acceleration over dt, with a white jerk's spread added.
        const Matrix f{{{1, dt, dt * dt / 2}, {0, 1, dt}, {0, 0, 1}}};
        Vector x{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                x[i] += f[i][j] * x_[j];
        Matrix fp{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k)
                    fp[i][j] += f[i][k] * p_[k][j];
        Matrix p{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k)
                    p[i][j] += fp[i][k] * f[j][k];
        const double q = settings.jerkNoise, d2 = dt * dt, d3 = d2 * dt;
        const Matrix noise{{{q * d3 * d2 / 20, q * d2 * d2 / 8, q * d3 / 6},
                            {q * d2 * d2 / 8, q * d3 / 3, q * d2 / 2},
                            {q * d3 / 6, q * d2 / 2, q * dt}}};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                p[i][j] += dt > 0 ? noise[i][j] : 0;
        // Update with this frame's position.
        const double innovation = z - x[0], s = p[0][0] + r;
        step = differences_ >= STEP_FRAMES && innovation * innovation > STEP_SIGMAS * STEP_SIGMAS * s;
        if (step) {
            x[0] = z;
            p[0][0] = r;
            p[0][1] = p[1][0] = p[0][2] = p[2][0] = 0;
        } else {
            const Vector k{p[0][0] / s, p[1][0] / s, p[2][0] / s};
            for (int i = 0; i < 3; ++i)
                x[i] += k[i] * innovation;
            const Vector row = p[0];
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    p[i][j] -= k[i] * row[j];
        }
        x_ = x;
        p_ = p;
    }
    t_ = seconds;
    const double h =
        intervals_.empty() ? 0 : std::accumulate(intervals_.begin(), intervals_.end(), 0.0) / double(intervals_.size());
    const double predicted = x_[1] * h + x_[2] * h * h / 2;
    const double filteredOffset = x_[0] - sent_;
    // A step is no noise, nor is a lock moved by a known amount: either is corrected whole.
    const bool whole = step || whole_;
    whole_ = false;
    return predicted + (whole ? filteredOffset : settings.aggression * filteredOffset);
}

void RaKalman::lockMoved(double pixels) {
    // The offsets from the new lock are pixels smaller, and so is the motion they are taken to show.
    x_[0] -= pixels;
    for (double &p : positions_)
        p -= pixels;
    whole_ = started_;
}

void RaKalman::reset() { *this = RaKalman{}; }

} // namespace korvelux::guider
