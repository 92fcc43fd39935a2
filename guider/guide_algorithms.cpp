// guide_algorithms.cpp: the RA hysteresis and Dec resist-switch algorithms and the pulses they give.
#include "guide_algorithms.h"

#include <algorithm>
#include <cmath>

namespace korvelux::guider {
namespace {

// A pulse moving the star back by distance along an axis whose positive pulse direction is positive.
AxisPulse pulseFor(double raw, double guide, double rate, unsigned maxMs, GuideDirection positive,
                   GuideDirection negative) {
    AxisPulse p;
    p.rawDistance = raw;
    p.guideDistance = guide;
    // A star displaced along the direction a pulse moves it is brought back by the opposite pulse.
    p.direction = guide > 0 ? negative : positive;
    if (guide == 0 || !(rate > 0)) return p;
    const double ms = std::fabs(guide) / rate;
    if (ms > maxMs) {
        p.ms = maxMs;
        p.limited = true;
    } else {
        p.ms = static_cast<unsigned>(std::lround(ms));
    }
    return p;
}

} // namespace

std::string_view decModeName(DecMode mode) {
    switch (mode) {
    case DecMode::Off:
        return "Off";
    case DecMode::Auto:
        return "Auto";
    case DecMode::North:
        return "North";
    case DecMode::South:
        return "South";
    }
    return "Auto";
}

std::optional<DecMode> decModeNamed(std::string_view name) {
    for (DecMode m : {DecMode::Off, DecMode::Auto, DecMode::North, DecMode::South})
        if (decModeName(m) == name) return m;
    return std::nullopt;
}

std::string_view raAlgorithmName(RaAlgorithm algorithm) {
    switch (algorithm) {
    case RaAlgorithm::Hysteresis:
        return "Hysteresis";
    case RaAlgorithm::Trend:
        return "Trend";
    case RaAlgorithm::Kalman:
        return "Kalman";
    }
    return "Hysteresis";
}

std::optional<RaAlgorithm> raAlgorithmNamed(std::string_view name) {
    for (RaAlgorithm a : {RaAlgorithm::Hysteresis, RaAlgorithm::Trend, RaAlgorithm::Kalman})
        if (raAlgorithmName(a) == name) return a;
    return std::nullopt;
}

std::string_view decAlgorithmName(DecAlgorithm algorithm) {
    return algorithm == DecAlgorithm::LowPass ? "LowPass" : "ResistSwitch";
}

std::optional<DecAlgorithm> decAlgorithmNamed(std::string_view name) {
    for (DecAlgorithm a : {DecAlgorithm::ResistSwitch, DecAlgorithm::LowPass})
        if (decAlgorithmName(a) == name) return a;
    return std::nullopt;
}

namespace {

// The move a pulse makes, as sent: rounded to whole ms and held to the longest pulse.
double movedBy(const AxisPulse &p, double rate) { return p.guideDistance > 0 ? p.ms * rate : -(p.ms * rate); }

} // namespace

Correction GuideAlgorithms::correct(AxisOffset error, const Calibration &calibration, double seconds) {
    ++calls_;
    Correction c;
    double raMove = 0;
    if (ra.algorithm == RaAlgorithm::Trend) {
        raMove = trend_.move(error.ra, seconds, ra.trend, ra.minMove);
    } else if (ra.algorithm == RaAlgorithm::Kalman) {
        raMove = kalman_.move(error.ra, seconds, ra.kalman);
    } else if (std::fabs(error.ra) >= ra.minMove) {
        raMove = ((1.0 - ra.hysteresis) * error.ra + ra.hysteresis * lastRaMove_) * ra.aggression;
    }
    lastRaMove_ = raMove;
    c.ra = pulseFor(error.ra, raMove, calibration.raRate, ra.maxPulseMs, GuideDirection::West, GuideDirection::East);
    trend_.sent(movedBy(c.ra, calibration.raRate));
    kalman_.sent(movedBy(c.ra, calibration.raRate));

    // What Dec weighs: this frame's error, or the recent frames' average.
    const bool lowPass = dec.algorithm == DecAlgorithm::LowPass;
    const double decError = lowPass ? decLowPass_.add(error.dec, dec.lowPass) : error.dec;
    const double decMinMove = lowPass ? std::max(dec.minMove, decLowPass_.minMove(dec.lowPass)) : dec.minMove;
    decHistory_.push_back(decError);
    if (decHistory_.size() > SWITCH_FRAMES) decHistory_.pop_front();
    double decMove = 0;
    const int side = decError > 0 ? 1 : -1;
    if (dec.mode != DecMode::Off && std::fabs(decError) >= decMinMove) {
        bool move = true;
        if (side != decSide_ && (decSide_ != 0 || lowPass)) {
            // Switching sides only on several frames' evidence; with the low-pass, the first side taken too, and
            // only once a window's worth of frames has been seen: the first frames' averages all carry the first
            // frame's seeing, and one the wrong way from the drift would turn the gear, whose backlash then eats the
            // corrections that follow.
            const bool evidence = decSide_ != 0 || decLowPass_.framesSeen() >= dec.lowPass.frames;
            move = evidence && decHistory_.size() == SWITCH_FRAMES &&
                   std::all_of(decHistory_.begin(), decHistory_.end(),
                               [&](double v) { return (v > 0 ? 1 : -1) == side && std::fabs(v) >= decMinMove; });
        }
        // A star displaced along North is brought back by a South pulse: positive errors need South.
        if (dec.mode == DecMode::North && side > 0) move = false;
        if (dec.mode == DecMode::South && side < 0) move = false;
        if (move) {
            decMove = decError * dec.aggression;
            decSide_ = side;
        }
    }
    c.dec =
        pulseFor(error.dec, decMove, calibration.decRate, dec.maxPulseMs, GuideDirection::North, GuideDirection::South);
    decLowPass_.sent(movedBy(c.dec, calibration.decRate));
    return c;
}

void GuideAlgorithms::lockMoved(AxisOffset shift) {
    trend_.lockMoved(shift.ra);
    kalman_.lockMoved(shift.ra);
    decLowPass_.lockMoved(shift.dec);
}

void GuideAlgorithms::reset() {
    lastRaMove_ = 0;
    decSide_ = 0;
    decHistory_.clear();
    trend_.reset();
    kalman_.reset();
    decLowPass_.reset();
}

double &GuideAlgorithms::raAggression() {
    switch (ra.algorithm) {
    case RaAlgorithm::Trend:
        return ra.trend.aggression;
    case RaAlgorithm::Kalman:
        return ra.kalman.aggression;
    case RaAlgorithm::Hysteresis:
        break;
    }
    return ra.aggression;
}

std::vector<std::string> GuideAlgorithms::parameterNames(std::string_view axis) {
    if (axis == "ra" || axis == "x") return {"Hysteresis", "Aggression", "MinMove", "MaxPulse"};
    if (axis == "dec" || axis == "y") return {"Aggression", "MinMove", "MaxPulse"};
    return {};
}

std::optional<double> GuideAlgorithms::parameter(std::string_view axis, std::string_view name) const {
    if (axis == "ra" || axis == "x") {
        if (name == "Hysteresis") return ra.hysteresis;
        if (name == "Aggression") return raAggression();
        if (name == "MinMove") return ra.minMove;
        if (name == "MaxPulse") return ra.maxPulseMs;
    } else if (axis == "dec" || axis == "y") {
        if (name == "Aggression") return dec.aggression;
        if (name == "MinMove") return dec.minMove;
        if (name == "MaxPulse") return dec.maxPulseMs;
    }
    return std::nullopt;
}

bool GuideAlgorithms::setParameter(std::string_view axis, std::string_view name, double value) {
    if (!std::isfinite(value) || value < 0) return false;
    const bool fraction = value <= 1.0;
    if (axis == "ra" || axis == "x") {
        if (name == "Hysteresis" && fraction) return ra.hysteresis = value, true;
        // The aggression of the algorithm in use: the trend's is the part of the offset it adds to the prediction.
        if (name == "Aggression" && fraction) return raAggression() = value, true;
        if (name == "MinMove" && value <= 20) return ra.minMove = value, true;
        if (name == "MaxPulse" && value <= 10000) return ra.maxPulseMs = unsigned(value), true;
    } else if (axis == "dec" || axis == "y") {
        if (name == "Aggression" && fraction) return dec.aggression = value, true;
        if (name == "MinMove" && value <= 20) return dec.minMove = value, true;
        if (name == "MaxPulse" && value <= 10000) return dec.maxPulseMs = unsigned(value), true;
    }
    return false;
}

} // namespace korvelux::guider
