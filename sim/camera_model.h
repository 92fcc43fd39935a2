// camera_model.h: the camera's USB controller and firmware, independent of any transport.
#pragma once

#include "sim/block_decoder.h"
#include "sim/controller_memory.h"
#include "sim/faults.h"
#include "sim/field_motion.h"
#include "sim/mount.h"
#include "sim/rig.h"
#include "sim/rig_frame.h"
#include "sim/sky.h"
#include "sim/sky_projection.h"
#include "sim/transfer.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace korvelux::sim {

// What the camera firmware was last told about guiding.
struct GuideState {
    std::uint16_t direction = 0;
    std::int32_t xDuration = 0; // as sent: milliseconds times ten, or -1
    std::int32_t yDuration = 0;
    unsigned stopsX = 0, stopsY = 0; // stop requests seen per axis
};

// Camera milliseconds between the controller releasing its CPU with the
// firmware loaded and the camera being back on the bus with that firmware.
inline constexpr double REENUMERATION_DELAY_MS = 1500.0;

// The camera as the bus sees it, with the faults set on it and where guide
// pulses have moved its field. Thread-safe: every member function takes the
// controller lock, and calls nothing that takes another lock but the clock's.
//
// A bare controller (no firmware: iSerialNumber 0) answers the standard
// requests and the load request 0xA0. Loading the whole firmware image while
// CPUCS holds the CPU, then releasing it, makes the device leave the bus; it
// comes back REENUMERATION_DELAY_MS of camera time later running the
// firmware, as a new generation. The return is computed on the next query,
// so no thread runs the bus.
class CameraModel {
  public:
    // A new camera on the bus: bare controller or running firmware. Clears
    // faults, counters, the controller's memory and the last block.
    void reset(bool firmwareRunning);

    // On the bus and enumerable.
    bool present() const;
    bool firmwareRunning() const;
    // Changes every time a device leaves or appears on the bus; handles of an
    // earlier generation are stale.
    std::uint32_t generation() const;
    // The device drops off the bus (unplugged); it is back with the next reset.
    void leaveBus();
    // The device drops off the bus and is plugged in again afterMs of camera
    // time later, as a bare controller.
    void leaveBusFor(double afterMs);

    // Every load request (0xA0) since reset, in the order received.
    std::vector<MemoryWrite> loadWrites() const;

    // One control transfer as the device answers it. False: stalled, or the
    // device is not on the bus.
    bool control(const ControlSetup &setup, std::uint8_t *buffer, std::uint32_t &transferred);
    // Whether the device gives a control request any handshake at all. One it
    // leaves unanswered (the unanswered_request fault) is ended by the host's
    // control time-out, never by the device: a transport does not pass it on.
    bool answers(const ControlSetup &setup) const;
    // Whether the bulk OUT endpoint takes bytes; while it does not (the
    // stuck_out_pipe fault) it NAKs them until the host's write time-out.
    bool takesBulkOut() const;

    std::optional<std::array<std::uint8_t, 64>> lastBlock() const;
    std::optional<SensorReadout> readout() const;
    unsigned requestCount(unsigned request) const;
    std::uint16_t highVolume() const;
    GuideState guide() const;
    // Request codes in the order received since reset.
    std::vector<std::uint8_t> requestLog() const;

    // The host's time-out for bulk reads, as last set.
    void setPipeTimeout(std::uint32_t milliseconds);
    std::uint32_t pipeTimeout() const;

    // Faults as set since reset. An unplug or replug is an event as well as a
    // value: the camera acts on it (SimCamera::setFault), not this setter.
    void setFault(Fault fault, long value);
    long fault(Fault fault, long fallback = 0) const;
    FaultSet faults() const;

    // Where guide pulses moved the field during [fromMs, toMs] of camera time, since it was last put back. A
    // pulse moves the field from the moment the camera receives it, over its duration.
    FieldPath fieldPath(double fromMs, double toMs) const;
    FieldOffset fieldOffset(double atMs) const;
    void resetField();

    // The focus: the radius in pixels of the disc each star spreads into (0 in focus). The defocus fault sets it
    // in whole pixels; reset puts it back to 0.
    void setDefocus(double pixels);
    double defocus() const;

    // The rig the camera sits in (telescope, mount, atmosphere, sensor defects). It belongs to the telescope, not
    // the camera: reset leaves it as set. False for an unknown name or a value out of range.
    bool setRig(std::string_view name, double value);
    RigSettings rig() const;
    // Every rig setting back to its default (the rig off) and no sky given.
    void resetRig();
    // The stars of the sky, drawn at the rig's pointing; none for the seeded field.
    void setSky(std::vector<SkyStar> sky);
    // What an exposure over [fromMs, toMs] of camera time saw through the rig (its path sampled samples times).
    RigExposure rigExposure(double fromMs, double toMs) const;
    // The sky's transmission averaged over [fromMs, toMs]: below 1 while a cloud passes.
    double transmission(double fromMs, double toMs) const;

  private:
    bool answer(const ControlSetup &setup, std::uint8_t *buffer, std::uint32_t &transferred);
    bool load(const ControlSetup &setup, const std::uint8_t *buffer, std::uint32_t &transferred);
    void fillDescriptor(std::uint8_t *buffer, std::uint32_t &transferred) const;
    // Brings a device that left the bus back once its time has come. Callers hold the lock.
    void advanceBus() const;
    bool onBus() const;

    mutable std::mutex mutex_;
    // Bus state: advanced lazily by queries, hence mutable.
    mutable bool present_ = true;
    mutable bool running_ = true;
    mutable std::uint32_t generation_ = 1;
    mutable std::optional<double> returnAtMs_; // camera time of the pending return
    bool returnsRunning_ = true;               // whether it comes back with its firmware
    ControllerMemory controller_;
    std::map<unsigned, unsigned> requestCounts_;
    std::vector<std::uint8_t> requestLog_;
    std::uint32_t pipeTimeoutMs_ = 0;
    std::optional<std::array<std::uint8_t, 64>> lastBlock_;
    std::uint16_t highVolume_ = 0;
    GuideState guide_;
    FaultSet faults_;
    FieldMotion field_;
    double defocus_ = 0.0;
    RigSettings rig_;
    Seeing seeing_;
    std::uint64_t noiseSeed_ = 0;
    double fieldStartMs_ = 0; // camera time the field was last put back: the mount's errors count from it
    std::vector<SkyStar> sky_;
    std::shared_ptr<const std::vector<Star>> skyStars_; // sky_ projected at the pointing; null without either
    std::array<double, 3> projectedFor_{};              // the pointing and focal length skyStars_ was made for
    double cloudFromMs_ = 0, cloudToMs_ = 0;            // the cloud passing, if any
    void applyRig(bool newSeed, bool newSky = false);
};

} // namespace korvelux::sim
