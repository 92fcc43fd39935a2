// calibration.cpp: the calibration run's legs and the geometry of the axes it measures.
#include "calibration.h"

#include <cmath>
#include <numbers>

namespace korvelux::guider {
namespace {

constexpr double DEGREE = std::numbers::pi / 180.0;

double squareError(double a, double b) {
    double d = std::fmod(std::fabs(a - b), std::numbers::pi); // 0..pi
    return std::fabs(d - std::numbers::pi / 2) / DEGREE;
}

// The least-squares move per step of a leg's offsets, one per step from 0.
Point movePerStep(const std::vector<Point> &points) {
    const double n = double(points.size());
    if (points.size() < 2) return {};
    const double meanK = (n - 1) / 2;
    Point mean;
    for (const Point &p : points)
        mean = mean + p * (1.0 / n);
    Point num;
    double den = 0;
    for (std::size_t k = 0; k < points.size(); ++k) {
        num = num + (points[k] - mean) * (double(k) - meanK);
        den += (double(k) - meanK) * (double(k) - meanK);
    }
    return num * (1.0 / den);
}

} // namespace

AxisOffset Calibration::split(Point offset) const {
    // offset = ra * (cos a, sin a) + dec * (cos b, sin b), solved for ra and dec.
    const double ax = std::cos(raAngle), ay = std::sin(raAngle), bx = std::cos(decAngle), by = std::sin(decAngle);
    const double det = ax * by - ay * bx;
    if (std::fabs(det) < 1e-9) return {offset.x * ax + offset.y * ay, 0};
    return {(offset.x * by - offset.y * bx) / det, (ax * offset.y - ay * offset.x) / det};
}

Point Calibration::join(AxisOffset o) const {
    return {o.ra * std::cos(raAngle) + o.dec * std::cos(decAngle),
            o.ra * std::sin(raAngle) + o.dec * std::sin(decAngle)};
}

Calibration Calibration::adaptedTo(std::optional<double> newDeclination, unsigned newBinning) const {
    Calibration c = *this;
    const double scale = double(binning) / double(newBinning ? newBinning : 1);
    c.raRate *= scale;
    c.decRate *= scale;
    c.binning = newBinning;
    if (declination && newDeclination) {
        const double was = std::cos(*declination * DEGREE), now = std::cos(*newDeclination * DEGREE);
        if (was > 0.05 && now > 0.05) c.raRate *= now / was;
        c.declination = newDeclination;
    }
    return c;
}

void CalibrationStore::keep(const Calibration &calibration) {
    std::erase_if(kept_, [&](const Calibration &c) { return c.binning == calibration.binning; });
    kept_.push_back(calibration);
}

std::optional<Calibration> CalibrationStore::usableFor(unsigned binning, std::optional<double> declination) const {
    for (const Calibration &c : kept_) {
        if (c.binning != binning) continue;
        if (c.declination && declination && std::fabs(*c.declination - *declination) > REUSE_DEGREES)
            return std::nullopt;
        return c.adaptedTo(declination, binning);
    }
    return std::nullopt;
}

CalibrationRun::CalibrationRun(const CalibrationSettings &settings, unsigned binning, std::optional<double> declination)
    : settings_(settings), binning_(binning), declination_(declination) {}

const char *CalibrationRun::phaseName(Phase phase) {
    switch (phase) {
    case Phase::West:
        return "West";
    case Phase::East:
        return "East";
    case Phase::Backlash:
        return "Backlash";
    case Phase::North:
        return "North";
    case Phase::South:
        return "South";
    case Phase::Done:
        return "Done";
    case Phase::Failed:
        return "Failed";
    }
    return "";
}

CalibrationRun::Step CalibrationRun::fail(std::string reason) {
    phase_ = Phase::Failed;
    failure_ = std::move(reason);
    return {phase_, GuideDirection::West, 0, steps_, {}};
}

CalibrationRun::Step CalibrationRun::pulse(GuideDirection direction, Point offset) {
    ++steps_;
    return {phase_, direction, settings_.stepMs, steps_, offset};
}

CalibrationRun::Step CalibrationRun::next(Point star) {
    if (!legStart_) legStart_ = star;
    const Point offset = star - *legStart_;
    if (legPoints_.size() == steps_) legPoints_.push_back(offset); // once per frame, before this frame's pulse
    const auto startLeg = [&](Phase phase) {
        phase_ = phase;
        legStart_ = star;
        steps_ = 0;
        legPoints_.clear();
        legPoints_.push_back({});
    };
    switch (phase_) {
    case Phase::West:
        if (offset.length() >= settings_.distance) {
            raMove_ = movePerStep(legPoints_);
            raSteps_ = steps_;
            startLeg(Phase::East);
            return next(star);
        }
        if (steps_ >= settings_.maxSteps)
            return fail("the star moved " + std::to_string(offset.length()).substr(0, 4) + " px in " +
                        std::to_string(steps_) + " West pulses: RA calibration failed");
        return pulse(GuideDirection::West, offset);
    case Phase::East:
        if (steps_ >= (settings_.returnSteps ? settings_.returnSteps : raSteps_)) {
            eastMove_ = movePerStep(legPoints_);
            eastSteps_ = steps_;
            startLeg(Phase::Backlash);
            return next(star);
        }
        return pulse(GuideDirection::East, offset);
    case Phase::Backlash:
        if (offset.length() >= settings_.backlashClear) {
            backlashTaken_ = steps_;
            startLeg(Phase::North);
            return next(star);
        }
        if (steps_ >= settings_.backlashSteps)
            return fail("the star did not move in " + std::to_string(steps_) +
                        " North pulses: the Dec backlash could not be cleared");
        return pulse(GuideDirection::North, offset);
    case Phase::North:
        if (offset.length() >= settings_.distance) {
            decMove_ = movePerStep(legPoints_);
            decSteps_ = steps_;
            finish();
            if (phase_ == Phase::Failed) return fail(failure_);
            startLeg(Phase::South);
            return next(star);
        }
        if (steps_ >= settings_.maxSteps)
            return fail("the star moved " + std::to_string(offset.length()).substr(0, 4) + " px in " +
                        std::to_string(steps_) + " North pulses: Dec calibration failed");
        return pulse(GuideDirection::North, offset);
    case Phase::South:
        // Back over the leg and the pulses that took up the backlash: the star ends near where it started.
        if (steps_ >= (settings_.returnSteps ? settings_.returnSteps : decSteps_ + backlashTaken_)) {
            phase_ = Phase::Done;
            return {phase_, GuideDirection::South, 0, steps_, offset};
        }
        return pulse(GuideDirection::South, offset);
    case Phase::Done:
    case Phase::Failed:
        break;
    }
    return {phase_, GuideDirection::West, 0, steps_, offset};
}

void CalibrationRun::finish() {
    Calibration c;
    // RA from both legs: the mount's own motion in RA (its periodic error, a drift) adds to one leg what it takes
    // from the other, so their mean is the guide rate's. Dec from the North leg alone: the South leg begins by
    // taking up the backlash again.
    // Each leg's move per step is fitted to every frame of it, not taken from its two ends alone: the seeing moves
    // each frame's star a little.
    const Point ra = raMove_ - eastMove_;
    const Point dec = decMove_;
    c.raAngle = std::atan2(ra.y, ra.x);
    c.decAngle = std::atan2(dec.y, dec.x);
    c.raRate = ra.length() / (2.0 * settings_.stepMs);
    c.decRate = dec.length() / settings_.stepMs;
    c.binning = binning_;
    c.declination = declination_;
    c.orthogonalityError = squareError(c.raAngle, c.decAngle);
    if (c.orthogonalityError > 2 * settings_.maxOrthogonality) {
        phase_ = Phase::Failed;
        failure_ = "the RA and Dec axes are " + std::to_string(int(std::lround(c.orthogonalityError))) +
                   " degrees from square: calibration failed";
        return;
    }
    if (c.orthogonalityError > settings_.maxOrthogonality)
        warning_ = "the RA and Dec axes are " + std::to_string(int(std::lround(c.orthogonalityError))) +
                   " degrees from square: check the mount and camera";
    result_ = c;
}

} // namespace korvelux::guider
