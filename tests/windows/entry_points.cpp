// entry_points.cpp: binds the library's entry points by their exported names.
#include "entry_points.h"

#include <cstdio>

namespace wintest {

namespace {
// Stores the address in target, or null if the name is missing, and prints that name. The step
// through void* allows the cast from GetProcAddress's generic function type to any signature
// without a compiler warning.
template <typename Function> bool bind(HMODULE module, const char *name, Function &target) {
    target = reinterpret_cast<Function>(reinterpret_cast<void *>(GetProcAddress(module, name)));
    if (target == nullptr) std::printf("entry point %s not found\n", name);
    return target != nullptr;
}
} // namespace

// Returns false if the library can't be loaded or a name is missing. In the second case the module
// stays loaded in d.module and the entries that were found remain usable; nothing is unloaded
// here.
bool loadDriver(const char *library, Driver &d) {
    d.module = LoadLibraryA(library);
    if (d.module == nullptr) {
        std::printf("cannot load %s (error %lu)\n", library, GetLastError());
        return false;
    }
    const HMODULE m = d.module;
    bool ok = true;
    // The &= evaluates each bind even after a failure, where && would stop at the first. One run
    // thus lists all the missing names, and ok stays false once any is missing.
    ok &= bind(m, "BinImage", d.BinImage);
    ok &= bind(m, "CancelExposure", d.CancelExposure);
    ok &= bind(m, "CancelGuide", d.CancelGuide);
    ok &= bind(m, "CopyRight", d.CopyRight);
    ok &= bind(m, "DEBUG", d.DEBUG);
    ok &= bind(m, "Exposure", d.Exposure);
    ok &= bind(m, "ExposureSemaphore", d.ExposureSemaphore);
    ok &= bind(m, "GETBUFFER", d.GETBUFFER);
    ok &= bind(m, "GuideCommand", d.GuideCommand);
    ok &= bind(m, "GuideCommandXY", d.GuideCommandXY);
    ok &= bind(m, "HighVolumeUSB", d.HighVolumeUSB);
    ok &= bind(m, OPEN_DEVICE_NAME, d.OpenDevice);
    ok &= bind(m, "ProgramCamera", d.ProgramCamera);
    ok &= bind(m, "SETBUFFERMODE", d.SETBUFFERMODE);
    ok &= bind(m, "SetBinning", d.SetBinning);
    ok &= bind(m, "SetExpoTime", d.SetExpoTime);
    ok &= bind(m, "SetFrame", d.SetFrame);
    ok &= bind(m, "SetGain", d.SetGain);
    ok &= bind(m, "SetGainPCT", d.SetGainPCT);
    ok &= bind(m, "SetNoiseReduction", d.SetNoiseReduction);
    ok &= bind(m, "SetVBLANK", d.SetVBLANK);
    ok &= bind(m, "ThreadedExposure", d.ThreadedExposure);
    // The exported name has a leading underscore that the field lacks. GetProcAddress matches the
    // exact spelling, upper and lower case included, so these strings must follow the library's
    // exports and not the field names.
    ok &= bind(m, "_staticCall", d.staticCall);
    ok &= bind(m, "bufferCopy", d.bufferCopy);
    ok &= bind(m, "checkdevice", d.checkdevice);
    ok &= bind(m, "closeUSB", d.closeUSB);
    ok &= bind(m, "debayerBuffer", d.debayerBuffer);
    ok &= bind(m, "debayerImage", d.debayerImage);
    ok &= bind(m, DEBAYER_IMAGE_W_NAME, d.debayerImageW);
    ok &= bind(m, "getVIDPID", d.getVIDPID);
    ok &= bind(m, "getbufptr16", d.getbufptr16);
    ok &= bind(m, "getbufptr", d.getbufptr);
    ok &= bind(m, "isExposing", d.isExposing);
    ok &= bind(m, "openUSB", d.openUSB);
    return ok;
}

} // namespace wintest
