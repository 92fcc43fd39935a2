// library_binding.h: loads libkorvelux or libkorvelux-sim at run time and binds its entry points by name.
#pragma once

#include "korvelux/korvelux.h"

#include <string>

namespace korvelux::tool {

// The library's entry points, bound by name as any host binds them. The types
// come from the public header, so a changed signature breaks this build.
struct KorveluxApi {
    decltype(&::BinImage) BinImage = nullptr;
    decltype(&::CancelExposure) CancelExposure = nullptr;
    decltype(&::CancelGuide) CancelGuide = nullptr;
    decltype(&::CopyRight) CopyRight = nullptr;
    decltype(&::DEBUG) DEBUG = nullptr;
    decltype(&::Exposure) Exposure = nullptr;
    decltype(&::ExposureSemaphore) ExposureSemaphore = nullptr;
    decltype(&::GETBUFFER) GETBUFFER = nullptr;
    decltype(&::GuideCommand) GuideCommand = nullptr;
    decltype(&::GuideCommandXY) GuideCommandXY = nullptr;
    decltype(&::HighVolumeUSB) HighVolumeUSB = nullptr;
    decltype(&::OpenDevice) OpenDevice = nullptr;
    decltype(&::ProgramCamera) ProgramCamera = nullptr;
    decltype(&::SETBUFFERMODE) SETBUFFERMODE = nullptr;
    decltype(&::SetBinning) SetBinning = nullptr;
    decltype(&::SetExpoTime) SetExpoTime = nullptr;
    decltype(&::SetFrame) SetFrame = nullptr;
    decltype(&::SetGain) SetGain = nullptr;
    decltype(&::SetGainPCT) SetGainPCT = nullptr;
    decltype(&::SetNoiseReduction) SetNoiseReduction = nullptr;
    decltype(&::SetVBLANK) SetVBLANK = nullptr;
    decltype(&::ThreadedExposure) ThreadedExposure = nullptr;
    decltype(&::_staticCall) staticCall = nullptr;
    decltype(&::bufferCopy) bufferCopy = nullptr;
    decltype(&::checkdevice) checkdevice = nullptr;
    decltype(&::closeUSB) closeUSB = nullptr;
    decltype(&::debayerBuffer) debayerBuffer = nullptr;
    decltype(&::debayerImage) debayerImage = nullptr;
    decltype(&::debayerImageW) debayerImageW = nullptr;
    decltype(&::getVIDPID) getVIDPID = nullptr;
    decltype(&::getbufptr16) getbufptr16 = nullptr;
    decltype(&::getbufptr) getbufptr = nullptr;
    decltype(&::isExposing) isExposing = nullptr;
    decltype(&::openUSB) openUSB = nullptr;
};

// The simulated camera's controls; present only in libkorvelux-sim.
struct SimApi {
    void (*ksim_set_time_scale)(double) = nullptr;
    int (*ksim_set_fault)(const char *, long) = nullptr;
};

enum class LibraryKind { Camera, Simulated };

// One loaded driver library. Unloading closes nothing in the driver, so the
// owner closes the camera before this object goes.
class KorveluxLibrary {
  public:
    // Loads and binds; false with a message in error() when the library or an
    // entry point cannot be found.
    bool load(LibraryKind kind);
    ~KorveluxLibrary();
    KorveluxLibrary() = default;
    KorveluxLibrary(const KorveluxLibrary &) = delete;
    KorveluxLibrary &operator=(const KorveluxLibrary &) = delete;

    const KorveluxApi &api() const { return api_; }
    const SimApi &sim() const { return sim_; }
    const std::string &path() const { return path_; }
    const std::string &error() const { return error_; }

  private:
    bool bind();

    void *handle_ = nullptr;
    KorveluxApi api_;
    SimApi sim_;
    std::string path_;
    std::string error_;
};

// The file name the loader is asked for, e.g. "libkorvelux-sim.so.0".
std::string libraryFileName(LibraryKind kind);

} // namespace korvelux::tool
