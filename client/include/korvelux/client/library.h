// library.h: the driver library (libkorvelux or libkorvelux-sim), loaded at run time and bound by name.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvelux::client {

struct EntryPoints; // the bound entry points; see entry_points.h (client-internal)

enum class LibraryKind { Camera, Simulated };

class SimulatedCamera;

// The file name the loader is asked for, e.g. "libkorvelux-sim.so.0".
std::string libraryFileName(LibraryKind kind);

// One loaded driver library. The driver keeps one camera per process, so a process loads one Library and
// opens at most one Camera on it. Unloading closes nothing in the driver: every Camera holds a shared_ptr
// to its Library, so the library outlives the camera.
class Library {
  public:
    // Loads libkorvelux.so.0 (or libkorvelux-sim.so.0) from ../lib beside the running program first, then
    // from the loader's usual path, and binds every entry point by name. Throws Error(LibraryMissing)
    // with every place tried and the loader's own message for each.
    static std::shared_ptr<Library> load(LibraryKind kind);
    // Loads exactly this file (a host that ships the library in a folder of its own). Throws as load() does.
    static std::shared_ptr<Library> loadFrom(LibraryKind kind, const std::string &path);

    ~Library();
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    LibraryKind kind() const { return kind_; }
    const std::string &path() const { return path_; }
    // The folder the loader took the library from, as an absolute path (also for a library found by bare name
    // on the loader's search path); empty where the loader cannot say. Plug-ins of the library sit below it.
    const std::string &folder() const { return folder_; }
    std::string copyright() const;

    // The simulated camera's controls; null for the real library.
    SimulatedCamera *simulator() const { return simulator_.get(); }

    // The bound entry points, for the client layer's own use.
    const EntryPoints &entryPoints() const { return *entryPoints_; }

  private:
    Library() = default;
    static std::shared_ptr<Library> bind(LibraryKind kind, void *handle, const std::string &path);
    LibraryKind kind_ = LibraryKind::Camera;
    std::string path_;
    std::string folder_;
    void *handle_ = nullptr;
    std::unique_ptr<EntryPoints> entryPoints_;
    std::unique_ptr<SimulatedCamera> simulator_;
};

// The simulated camera's inspection and fault controls (libkorvelux-sim only). Safe to call from any thread; the
// simulated camera serialises them itself.
class SimulatedCamera {
  public:
    // Camera time and the driver's waits run this many times faster than real time. Throws
    // Error(InvalidSetting) for a factor that is not a finite number within [0.01, 10000].
    void setTimeScale(double factor);
    double timeScale() const { return timeScale_.load(); }
    // Throws Error(UnknownFault) for a name the simulated camera does not know.
    void setFault(std::string_view name, long value);
    // The telescope's focus: stars spread into discs of this many pixels' radius; 0 in focus.
    void setDefocus(double pixels);
    // A setting of the rig the camera sits in (telescope, mount, seeing, sensor defects), by the name
    // ksim_set_rig takes. Throws Error(InvalidSetting) for an unknown name or a value outside its range.
    void setRig(std::string_view name, double value);
    // Every rig setting back to its default: the rig off, no catalogue sky.
    void resetRig();
    // The catalogue stars the rig's telescope sees (right ascension and declination in degrees J2000, V
    // magnitude); empty: the seeded field. Throws Error(InvalidSetting) for a star that is not finite.
    struct SkyStar {
        double ra, dec, magnitude;
    };
    void setSky(const std::vector<SkyStar> &stars);
    // A new camera on the bus, running its firmware or bare; clears faults and counters.
    void reset(bool firmwareRunning);
    unsigned requestCount(unsigned request) const;
    // The last register block received; false if none since reset.
    bool lastBlock(std::array<std::uint8_t, 64> &block) const;

  private:
    friend class Library;
    const void *functions_ = nullptr; // the bound ksim_* functions
    std::atomic<double> timeScale_{1.0};
};

} // namespace korvelux::client
