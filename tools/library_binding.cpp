// library_binding.cpp: finds the driver library (next to the executable first, then the loader's search path) and binds
// it.
#include "library_binding.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace korvelux::tool {

namespace {

// The installed layout puts programs in bin/ and libraries in lib/; the build
// tree does the same, so this finds the library that was built with the tool
// before any other copy on the system.
std::string libraryNextToExecutable(const std::string &fileName) {
#if defined(__linux__)
    std::error_code ec;
    // On Linux this link names the running executable, so the result does not depend on the
    // current folder or on how the tool was started.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return {};
    // Going up twice drops the program name and its folder: /opt/k/bin/tool leads to /opt/k/lib/
    // plus fileName.
    return (exe.parent_path().parent_path() / "lib" / fileName).string();
#else
    (void)fileName;
    return {};
#endif
}

// Looks up one entry point and stores it in target. When the lookup gives null, target keeps its
// old value and the name joins the list in missing, so a caller can try many names and report them
// together.
template <typename Function> bool bindSymbol(void *handle, const char *name, Function &target, std::string &missing) {
    // Clears error text left by an earlier loader call.
    dlerror();
    void *symbol = dlsym(handle, name);
    if (symbol == nullptr) {
        // The separator goes in only from the second name on, giving for example "GETBUFFER,
        // openUSB".
        if (!missing.empty()) missing += ", ";
        missing += name;
        return false;
    }
    target = reinterpret_cast<Function>(symbol);
    return true;
}

} // namespace

// The number in the name is part of what the loader looks for, and its place differs:
// libkorvelux.so.0 in general, libkorvelux.0.dylib on macOS.
std::string libraryFileName(LibraryKind kind) {
    const char *base = kind == LibraryKind::Simulated ? "libkorvelux-sim" : "libkorvelux";
#if defined(__APPLE__)
    return std::string(base) + ".0.dylib";
#else
    return std::string(base) + ".so.0";
#endif
}

// Tries the copy beside the executable, then the loader's search path, and binds the first one
// that opens. A library that opens but lacks entry points ends the attempt; the search does not go
// on to the next place.
bool KorveluxLibrary::load(LibraryKind kind) {
    const std::string fileName = libraryFileName(kind);
    std::vector<std::string> failures;

    const std::string local = libraryNextToExecutable(fileName);
    if (!local.empty()) {
        std::error_code ec;
        // A missing local copy is no failure and adds nothing to the message; only a copy that is
        // there and will not load does.
        if (std::filesystem::exists(local, ec)) {
            // RTLD_NOW resolves the library's undefined functions here, so a broken one fails at
            // load and not in the middle of a capture. RTLD_LOCAL keeps its symbols from serving
            // libraries loaded later.
            handle_ = dlopen(local.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle_ != nullptr)
                path_ = local;
            else
                failures.emplace_back(dlerror());
        }
    }
    // Also reached when the local copy exists but did not load, so an installed library can still
    // take its place.
    if (handle_ == nullptr) {
        // A bare name: the loader's own search path (LD_LIBRARY_PATH, the
        // cache, the system folders), never the current folder.
        handle_ = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ != nullptr)
            path_ = fileName;
        else
            failures.emplace_back(dlerror());
    }
    if (handle_ == nullptr) {
        error_ = "cannot load the " + std::string(kind == LibraryKind::Simulated ? "simulated camera" : "camera") +
                 " library " + fileName + ":";
        // One line for each failed attempt, so the reason the local copy was refused is not hidden
        // by the second error.
        for (const std::string &f : failures)
            error_ += "\n  " + f;
        return false;
    }
    return bind();
}

// Fills api_ from the open handle. On failure the handle stays open until the destructor, and some
// members may already be set, so api() is for use only after load returned true.
bool KorveluxLibrary::bind() {
    std::string missing;
// The member supplies the function type, so each pointer gets the signature of the public header;
// the string must match the exported name exactly.
#define KORVELUX_BIND(member, name) bindSymbol(handle_, name, api_.member, missing)
    KORVELUX_BIND(BinImage, "BinImage");
    KORVELUX_BIND(CancelExposure, "CancelExposure");
    KORVELUX_BIND(CancelGuide, "CancelGuide");
    KORVELUX_BIND(CopyRight, "CopyRight");
    KORVELUX_BIND(DEBUG, "DEBUG");
    KORVELUX_BIND(Exposure, "Exposure");
    KORVELUX_BIND(ExposureSemaphore, "ExposureSemaphore");
    KORVELUX_BIND(GETBUFFER, "GETBUFFER");
    KORVELUX_BIND(GuideCommand, "GuideCommand");
    KORVELUX_BIND(GuideCommandXY, "GuideCommandXY");
    KORVELUX_BIND(HighVolumeUSB, "HighVolumeUSB");
    KORVELUX_BIND(OpenDevice, "OpenDevice");
    KORVELUX_BIND(ProgramCamera, "ProgramCamera");
    KORVELUX_BIND(SETBUFFERMODE, "SETBUFFERMODE");
    KORVELUX_BIND(SetBinning, "SetBinning");
    KORVELUX_BIND(SetExpoTime, "SetExpoTime");
    KORVELUX_BIND(SetFrame, "SetFrame");
    KORVELUX_BIND(SetGain, "SetGain");
    KORVELUX_BIND(SetGainPCT, "SetGainPCT");
    KORVELUX_BIND(SetNoiseReduction, "SetNoiseReduction");
    KORVELUX_BIND(SetVBLANK, "SetVBLANK");
    KORVELUX_BIND(ThreadedExposure, "ThreadedExposure");
    // The one entry whose member name differs from the exported name, which starts with an
    // underscore.
    KORVELUX_BIND(staticCall, "_staticCall");
    KORVELUX_BIND(bufferCopy, "bufferCopy");
    KORVELUX_BIND(checkdevice, "checkdevice");
    KORVELUX_BIND(closeUSB, "closeUSB");
    KORVELUX_BIND(debayerBuffer, "debayerBuffer");
    KORVELUX_BIND(debayerImage, "debayerImage");
    KORVELUX_BIND(debayerImageW, "debayerImageW");
    KORVELUX_BIND(getVIDPID, "getVIDPID");
    KORVELUX_BIND(getbufptr16, "getbufptr16");
    KORVELUX_BIND(getbufptr, "getbufptr");
    KORVELUX_BIND(isExposing, "isExposing");
    KORVELUX_BIND(openUSB, "openUSB");
#undef KORVELUX_BIND
    // Checked once after all lookups, so the message names every entry point that is lacking.
    if (!missing.empty()) {
        error_ = path_ + " is not a korvelux driver library: it lacks " + missing;
        return false;
    }
    // Optional: only the simulated library has them.
    std::string absent;
    // The names collected in absent are dropped. With a library that lacks these controls the
    // pointers stay null, so test them before a call.
    bindSymbol(handle_, "ksim_set_time_scale", sim_.ksim_set_time_scale, absent);
    bindSymbol(handle_, "ksim_set_fault", sim_.ksim_set_fault, absent);
    return true;
}

// Once the library is unloaded, pointers copied from api() or sim() must not be called.
KorveluxLibrary::~KorveluxLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
}

} // namespace korvelux::tool
