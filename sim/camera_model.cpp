// camera_model.cpp: how the controller and its firmware answer control requests.
#include "sim/camera_model.h"

#include "sim/sim_clock.h"
#include "sim/sky.h"
#include "wire/byte_order.h"
#include "wire/request_codes.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>

namespace korvelux::sim {

namespace {
// One vendor ID serves both states. fillDescriptor picks the product ID from running_, so the
// device shows up as another product once its firmware runs.
constexpr std::uint16_t SIM_VENDOR_ID = 0x1856;
constexpr std::uint16_t SIM_PRODUCT_ID_BARE = 0x0011;
constexpr std::uint16_t SIM_PRODUCT_ID_CAMERA = 0x0012;
} // namespace

// The generation goes up instead of back to 1, so handles opened before the reset turn stale even
// if the device was present throughout. The rig, the sky, the noise seed and the field's motion
// are left alone; resetRig and resetField put those back.
void CameraModel::reset(bool firmwareRunning) {
    std::lock_guard lock(mutex_);
    faults_.clear();
    present_ = true;
    running_ = firmwareRunning;
    ++generation_;
    returnAtMs_.reset();
    returnsRunning_ = true;
    controller_.reset();
    requestCounts_.clear();
    requestLog_.clear();
    pipeTimeoutMs_ = 0;
    lastBlock_.reset();
    highVolume_ = 0;
    guide_ = {};
    defocus_ = 0.0;
    cloudFromMs_ = cloudToMs_ = 0;
}

// Const because the queries call it. Clearing returnAtMs_ makes a pending return happen once, so
// it raises the generation by one however many queries follow. A firmware start at 2000 ms sets
// the return to 3500: a query at 3499 still finds no device, one at 3500 brings it back.
void CameraModel::advanceBus() const {
    if (present_ || !returnAtMs_ || simClock().nowMs() < *returnAtMs_) return;
    returnAtMs_.reset();
    present_ = true;
    running_ = returnsRunning_;
    ++generation_;
}

// The bus is advanced first, or a device whose return is due would still read as absent. The
// NoCamera fault hides the device without touching present_ or generation_, so clearing the fault
// shows it again under the same generation.
bool CameraModel::onBus() const {
    advanceBus();
    return present_ && !faults_.on(Fault::NoCamera);
}

bool CameraModel::present() const {
    std::lock_guard lock(mutex_);
    return onBus();
}

// Says nothing about presence: leaveBus keeps running_ as it was, while leaveBusFor and a firmware
// start in load clear it at once.
bool CameraModel::firmwareRunning() const {
    std::lock_guard lock(mutex_);
    advanceBus();
    return running_;
}

std::uint32_t CameraModel::generation() const {
    std::lock_guard lock(mutex_);
    advanceBus();
    return generation_;
}

std::vector<MemoryWrite> CameraModel::loadWrites() const {
    std::lock_guard lock(mutex_);
    return controller_.writes();
}

void CameraModel::leaveBus() {
    std::lock_guard lock(mutex_);
    present_ = false;
    returnAtMs_.reset(); // unplugged: it does not come back by itself
}

// The generation goes up here and again in advanceBus at the return. A call while another return
// is pending replaces its time, and the device then comes back bare.
void CameraModel::leaveBusFor(double afterMs) {
    std::lock_guard lock(mutex_);
    present_ = false;
    running_ = false;
    ++generation_;
    returnsRunning_ = false;
    returnAtMs_ = simClock().nowMs() + afterMs;
}

// transferred is zeroed before anything can fail, so a false result leaves it at 0. A request is
// counted and logged as soon as the device is known to be on the bus, before the faults are looked
// at: stalled requests appear in requestCount and requestLog, those sent to an absent device do
// not.
bool CameraModel::control(const ControlSetup &setup, std::uint8_t *buffer, std::uint32_t &transferred) {
    transferred = 0;
    std::lock_guard lock(mutex_);
    if (!onBus()) return false;
    ++requestCounts_[setup.request];
    requestLog_.push_back(setup.request);
    if (faults_.on(Fault::ControlFail)) return false;
    // Request codes are not negative, so the fallback of -1 matches none of them while the fault
    // is unset.
    if (faults_.value(Fault::FailRequest, -1) == setup.request) return false;
    return answer(setup, buffer, transferred);
}

// Only asks: nothing is counted or logged here, so a request the transport holds back leaves no
// trace in requestLog.
bool CameraModel::answers(const ControlSetup &setup) const {
    std::lock_guard lock(mutex_);
    return faults_.value(Fault::UnansweredRequest, -1) != setup.request;
}

bool CameraModel::takesBulkOut() const {
    std::lock_guard lock(mutex_);
    return !faults_.on(Fault::StuckOutPipe);
}

// The caller has checked that buffer is not null and has room for the whole descriptor. Bytes not
// assigned below go out as 0.
void CameraModel::fillDescriptor(std::uint8_t *buffer, std::uint32_t &transferred) const {
    std::array<std::uint8_t, DEVICE_DESCRIPTOR_BYTES> d{};
    d[0] = DEVICE_DESCRIPTOR_BYTES;
    d[1] = 1;    // device descriptor
    d[2] = 0x00; // USB 2.0
    d[3] = 0x02;
    d[4] = 0xFF; // vendor-specific class
    d[7] = 64;   // endpoint 0 packet size
    const std::uint16_t product = running_ ? SIM_PRODUCT_ID_CAMERA : SIM_PRODUCT_ID_BARE;
    wire::storeLittleEndian16(d.data() + 8, SIM_VENDOR_ID);
    wire::storeLittleEndian16(d.data() + 10, product);
    // In a USB device descriptor a string index of 0 means there is no such string, so a bare
    // controller offers no manufacturer, product or serial number string.
    d[14] = running_ ? 1 : 0; // iManufacturer
    d[15] = running_ ? 2 : 0; // iProduct
    d[DESCRIPTOR_SERIAL_INDEX] = running_ ? 3 : 0;
    d[17] = 1; // one configuration
    std::memcpy(buffer, d.data(), d.size());
    transferred = static_cast<std::uint32_t>(d.size());
}

// Called with the lock held. The order matters: the descriptor and load requests are tried before
// running_ is tested, because a host needs both to find and load a bare controller. Whatever
// matches no case returns false, which control passes on as a stall.
bool CameraModel::answer(const ControlSetup &setup, std::uint8_t *buffer, std::uint32_t &transferred) {
    if (setup.requestType == REQUEST_TYPE_STANDARD_IN && setup.request == REQ_GET_DESCRIPTOR &&
        setup.value == DEVICE_DESCRIPTOR_VALUE) {
        // A shorter read is stalled and not cut down, since fillDescriptor copies the full
        // descriptor whatever length was asked for.
        if (setup.length < DEVICE_DESCRIPTOR_BYTES || buffer == nullptr) return false;
        fillDescriptor(buffer, transferred);
        return true;
    }
    // The load request is the controller's own, with or without firmware.
    if (setup.requestType == REQUEST_TYPE_VENDOR_OUT && setup.request == REQ_FIRMWARE_LOAD)
        return load(setup, buffer, transferred);
    // Without its firmware the controller answers nothing but the standard
    // requests and its built-in load request.
    if (!running_) return false;

    if (setup.requestType == REQUEST_TYPE_VENDOR_OUT) {
        switch (setup.request) {
        case REQ_PROGRAM:
            // The copy fills the whole array, so the length must be exactly 64. A refused block
            // leaves the previous lastBlock_ in place.
            if (setup.length != 64 || buffer == nullptr) return false;
            lastBlock_.emplace();
            std::memcpy(lastBlock_->data(), buffer, 64);
            transferred = 64;
            return true;
        case REQ_HIGH_VOLUME:
            // The setting travels in the setup's index; the data is not read, so a null buffer is
            // accepted here.
            highVolume_ = setup.index;
            transferred = setup.length;
            return true;
        case REQ_GUIDE:
            if (setup.length != 8 || buffer == nullptr) return false;
            guide_.direction = setup.index;
            // The cast brings the sign back: the bytes FF FF FF FF load as 0xFFFFFFFF and become
            // -1.
            guide_.xDuration = static_cast<std::int32_t>(wire::loadLittleEndian32(buffer));
            guide_.yDuration = static_cast<std::int32_t>(wire::loadLittleEndian32(buffer + 4));
            // The clock is read under the lock, so a frame whose exposure has ended (its path taken under the
            // same lock) cannot miss a pulse that started before its end.
            field_.pulse(simClock().nowMs(), guide_.direction, guide_.xDuration, guide_.yDuration);
            transferred = 8;
            return true;
        default:
            return false;
        }
    }
    if (setup.requestType == REQUEST_TYPE_VENDOR_IN) {
        switch (setup.request) {
        case REQ_GUIDE_STOP_BOTH:
        case REQ_GUIDE_STOP_X:
        case REQ_GUIDE_STOP_Y: {
            // An axis stops unless the request names the other one: REQ_GUIDE_STOP_X gives x true
            // and y false, REQ_GUIDE_STOP_BOTH gives both true.
            const bool x = setup.request != REQ_GUIDE_STOP_Y, y = setup.request != REQ_GUIDE_STOP_X;
            if (x) ++guide_.stopsX;
            if (y) ++guide_.stopsY;
            field_.stop(simClock().nowMs(), x, y);
            const std::uint32_t n = std::min<std::uint32_t>(setup.length, 2);
            if (buffer != nullptr) std::memset(buffer, 0, n);
            transferred = n;
            return true;
        }
        case REQ_QUERY: {
            std::uint32_t value = 0;
            // Other query indexes are answered with 0, and the NoVersionAnswer fault does not
            // affect them.
            if (setup.index == FIRMWARE_VERSION_QUERY) {
                if (faults_.on(Fault::NoVersionAnswer)) return false;
                value = static_cast<std::uint32_t>(faults_.value(Fault::FirmwareVersion, FIRMWARE_VERSION));
            }
            const std::uint32_t n = std::min<std::uint32_t>(setup.length, 4);
            // Least significant byte first, cut to the length asked for: a value of 0x0102 goes
            // out as 02 01 for a length of 2, and as 02 01 00 00 for 4.
            for (std::uint32_t i = 0; i < n && buffer != nullptr; ++i)
                buffer[i] = static_cast<std::uint8_t>(value >> (8 * i));
            transferred = n;
            return true;
        }
        default:
            return false;
        }
    }
    return false;
}

// The write reaches the controller's memory whatever follows; only the returned event can change
// the bus state. Plain data and holding the CPU leave running_ alone, and so does a correct image
// under the FirmwareWontStart fault, where the device also stays on the bus.
bool CameraModel::load(const ControlSetup &setup, const std::uint8_t *buffer, std::uint32_t &transferred) {
    if (setup.length == 0 || buffer == nullptr) return false;
    const CpuEvent event = controller_.write(setup.value, {buffer, setup.length});
    transferred = setup.length;
    if (event == CpuEvent::StartedOther) {
        // Whatever runs now is not the camera firmware: the controller keeps
        // answering as a bare one.
        running_ = false;
    } else if (event == CpuEvent::StartedImage && !faults_.on(Fault::FirmwareWontStart)) {
        // The firmware starts and re-enumerates: the device leaves the bus at
        // once (its handles die) and comes back later, unless told not to.
        present_ = false;
        running_ = false;
        ++generation_;
        returnsRunning_ = true;
        // A device that is present has no return pending, so under NoReenumerate returnAtMs_ stays
        // empty and the camera remains away until reset or leaveBusFor.
        if (!faults_.on(Fault::NoReenumerate)) returnAtMs_ = simClock().nowMs() + REENUMERATION_DELAY_MS;
    }
    return true;
}

std::optional<std::array<std::uint8_t, 64>> CameraModel::lastBlock() const {
    std::lock_guard lock(mutex_);
    return lastBlock_;
}

// Decoded afresh from the last accepted block on each call; empty until a block has been
// programmed since reset.
std::optional<SensorReadout> CameraModel::readout() const {
    std::lock_guard lock(mutex_);
    if (!lastBlock_) return std::nullopt;
    return decodeBlock(*lastBlock_);
}

unsigned CameraModel::requestCount(unsigned request) const {
    std::lock_guard lock(mutex_);
    const auto it = requestCounts_.find(request);
    return it == requestCounts_.end() ? 0 : it->second;
}

std::uint16_t CameraModel::highVolume() const {
    std::lock_guard lock(mutex_);
    return highVolume_;
}

GuideState CameraModel::guide() const {
    std::lock_guard lock(mutex_);
    return guide_;
}

std::vector<std::uint8_t> CameraModel::requestLog() const {
    std::lock_guard lock(mutex_);
    return requestLog_;
}

void CameraModel::setPipeTimeout(std::uint32_t milliseconds) {
    std::lock_guard lock(mutex_);
    pipeTimeoutMs_ = milliseconds;
}

std::uint32_t CameraModel::pipeTimeout() const {
    std::lock_guard lock(mutex_);
    return pipeTimeoutMs_;
}

// Defocus and Clouds take effect when set, not when read. Defocus is copied into defocus_, which a
// later setDefocus overwrites. Clouds fixes an interval starting now: 5000 set at 12000 ms covers
// 12000 to 17000, and a value of 0 or less makes it empty, which ends a passing cloud.
void CameraModel::setFault(Fault fault, long value) {
    std::lock_guard lock(mutex_);
    faults_.set(fault, value);
    if (fault == Fault::Defocus) defocus_ = std::abs(static_cast<double>(value));
    if (fault == Fault::Clouds) {
        cloudFromMs_ = simClock().nowMs();
        cloudToMs_ = cloudFromMs_ + std::max(0.0, static_cast<double>(value));
    }
}

long CameraModel::fault(Fault fault, long fallback) const {
    std::lock_guard lock(mutex_);
    return faults_.value(fault, fallback);
}

FaultSet CameraModel::faults() const {
    std::lock_guard lock(mutex_);
    return faults_;
}

FieldPath CameraModel::fieldPath(double fromMs, double toMs) const {
    std::lock_guard lock(mutex_);
    return field_.path(fromMs, toMs);
}

FieldOffset CameraModel::fieldOffset(double atMs) const {
    std::lock_guard lock(mutex_);
    return field_.at(atMs);
}

// rigExposure passes mountError the time since fieldStartMs_, so the mount's errors start over
// together with the guide offsets.
void CameraModel::resetField() {
    std::lock_guard lock(mutex_);
    field_.reset();
    fieldStartMs_ = simClock().nowMs();
}

// The sign is dropped and a NaN or infinite radius counts as in focus: -2.5 is stored as 2.5.
void CameraModel::setDefocus(double pixels) {
    std::lock_guard lock(mutex_);
    defocus_ = std::isfinite(pixels) ? std::abs(pixels) : 0.0;
}

double CameraModel::defocus() const {
    std::lock_guard lock(mutex_);
    return defocus_;
}

namespace {
// Light through a passing cloud, and how long its edges take to pass.
constexpr double CLOUD_TRANSMISSION = 0.03;
// Samples of a rig exposure's path: at least one per this many ms, for the seeing's motion.
constexpr double RIG_SAMPLE_MS = 10.0;

// The counter changes on each call, so that term differs even between two calls within one clock
// tick. It is atomic because camera models hold separate locks and may draw seeds at the same
// time.
std::uint64_t freshSeed() {
    static std::atomic<std::uint64_t> counter{0};
    const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return std::random_device{}() ^ (now << 17) ^ (++counter * 0x9E3779B97F4A7C15ull);
}
} // namespace

// Called with the lock held after rig_ or sky_ changed, to bring what is derived from them up to
// date: the seed, the seeing, the projected stars and the guide rates. The seed comes first
// because the seeing is built from it.
void CameraModel::applyRig(bool newSeed, bool newSky) {
    // A seed of 0 or more is used as given, so a run can be repeated; a negative one asks for a
    // fresh seed.
    if (newSeed) noiseSeed_ = rig_.seed >= 0 ? static_cast<std::uint64_t>(rig_.seed) : freshSeed();
    seeing_ = Seeing(rig_, noiseSeed_);
    // Projecting a whole catalogue takes tens of ms: only when the pointing, the scale or the sky changed.
    const std::array<double, 3> projection{rig_.pointingRa, rig_.pointingDec, rig_.focalLengthMm};
    // The last test catches a pointed rig that has a sky but no projected stars, which comparing
    // the pointing and focal length alone would miss.
    if (newSky || projection != projectedFor_ || (!skyStars_ && rig_.pointed() && !sky_.empty())) {
        skyStars_ = rig_.pointed() && !sky_.empty() ? projectSky(sky_, rig_) : nullptr;
        projectedFor_ = projection;
    }
    // With the rig off, guide pulses move the field at one fixed rate on both axes, without
    // backlash.
    if (rig_.on == 0) {
        field_.setRates(GUIDE_PIXELS_PER_MS, GUIDE_PIXELS_PER_MS, 0.0);
        return;
    }
    const GuideRates rates = guideRates(rig_);
    field_.setRates(rates.xPixelsPerMs, rates.yPixelsPerMs, rates.yBacklashMs);
}

// The old state is read first because setRigSetting changes rig_ in place. The seed is chosen anew
// only when the rig goes from off to on or the seed setting changes, so adjusting anything else
// keeps the same noise. A refused setting returns before anything is derived again.
bool CameraModel::setRig(std::string_view name, double value) {
    std::lock_guard lock(mutex_);
    const bool wasOn = rig_.on != 0;
    const double oldSeed = rig_.seed;
    if (!setRigSetting(rig_, name, value)) return false;
    applyRig((!wasOn && rig_.on != 0) || rig_.seed != oldSeed);
    return true;
}

void CameraModel::resetRig() {
    std::lock_guard lock(mutex_);
    rig_ = {};
    sky_.clear();
    applyRig(true, true);
}

RigSettings CameraModel::rig() const {
    std::lock_guard lock(mutex_);
    return rig_;
}

// The noise seed is kept, so a new sky changes the stars but not the seeing's seed.
void CameraModel::setSky(std::vector<SkyStar> sky) {
    std::lock_guard lock(mutex_);
    sky_ = std::move(sky);
    applyRig(false, true);
}

double CameraModel::transmission(double fromMs, double toMs) const {
    std::lock_guard lock(mutex_);
    const double overlap = std::min(toMs, cloudToMs_) - std::max(fromMs, cloudFromMs_);
    if (overlap <= 0) return 1.0;
    const double span = toMs - fromMs;
    if (span <= 0) return CLOUD_TRANSMISSION;
    // For an exposure from 0 to 1000 ms and a cloud from 750 to 5000, the overlap is 250, covered
    // is 0.25, and the result is 1 - 0.25 * 0.97 = 0.7575.
    const double covered = std::min(1.0, overlap / span);
    return 1.0 - covered * (1.0 - CLOUD_TRANSMISSION);
}

// All but the transmission is gathered under one lock, so those values belong to one state of the
// rig. The inner block must end before transmission is called: that takes the same non-recursive
// mutex and would deadlock inside it.
RigExposure CameraModel::rigExposure(double fromMs, double toMs) const {
    RigExposure e;
    {
        std::lock_guard lock(mutex_);
        e.rig = rig_;
        e.seed = noiseSeed_;
        // Without a projected sky the seeded star field is drawn instead.
        e.stars = skyStars_ ? skyStars_ : seededStars();
        e.defocus = defocus_ + rig_.focuserDefocus();
        e.sigma = seeing_.sigma((fromMs + toMs) / 2);
        const FieldPath guided = field_.path(fromMs, toMs);
        // One sample per RIG_SAMPLE_MS, or as many as the guide path has if that is more, within 1
        // and MAX_PATH_SAMPLES. An exposure of 250 ms with a guide path of 4 asks for 25 samples.
        // The lower limit keeps the division for step away from zero.
        const auto count = static_cast<unsigned>(
            std::clamp(std::max(std::ceil((toMs - fromMs) / RIG_SAMPLE_MS), static_cast<double>(guided.count)), 1.0,
                       static_cast<double>(MAX_PATH_SAMPLES)));
        std::vector<PathCell> samples;
        samples.reserve(count);
        const double step = (toMs - fromMs) / count;
        for (unsigned i = 0; i < count; ++i) {
            // Each sample is taken in the middle of its step: with steps of 10 ms at fromMs + 5, +
            // 15, + 25 and so on.
            const double t = fromMs + (i + 0.5) * step;
            const FieldOffset g = field_.at(t), m = mountError(rig_, t - fieldStartMs_), s = seeing_.motion(t);
            samples.push_back({g.x + m.x + s.x, g.y + m.y + s.y, 1.0});
        }
        e.path = pathCells(samples);
    }
    e.transmission = transmission(fromMs, toMs);
    return e;
}

} // namespace korvelux::sim
