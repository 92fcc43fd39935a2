// library.cpp: finds the driver library (beside the program first, then the loader's search path) and binds it.
#include "korvelux/client/library.h"

#include "entry_points.h"
#include "korvelux/client/error.h"

#include <dlfcn.h>
#include <limits.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace korvelux::client {

namespace {

std::string describe(LibraryKind kind) { return kind == LibraryKind::Simulated ? "simulated camera" : "camera"; }

// The installed layout puts programs in bin/ and libraries in lib/; the build tree does the same, so this finds
// the library that was built with the program before any other copy on the system.
std::string libraryBesideProgram(const std::string &fileName) {
#if defined(__linux__)
    // The error_code form makes an unreadable link an empty result instead of an exception, and
    // load then goes on to the loader's search path.
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return {};
    // Two steps up from the program, so /opt/k/bin/tool looks for /opt/k/lib/libkorvelux.so.0.
    return (exe.parent_path().parent_path() / "lib" / fileName).string();
#else
    (void)fileName;
    return {};
#endif
}

// dlerror forgets its message once it has returned it, so this must be called once for each
// failure, before another dl call replaces the text.
std::string loaderMessage() {
    const char *message = dlerror();
    return message != nullptr ? message : "unknown loader error";
}

// Where the loader found the library: glibc's own record of the folder, made absolute when the library was loaded;
// elsewhere the file a symbol of it lies in.
std::string loadedFrom(void *handle, const void *symbol) {
#if defined(__GLIBC__)
    (void)symbol;
    char origin[PATH_MAX + 1] = {};
    if (dlinfo(handle, RTLD_DI_ORIGIN, origin) == 0) return origin;
    return {};
#else
    (void)handle;
    Dl_info info{};
    if (dladdr(symbol, &info) == 0 || info.dli_fname == nullptr) return {};
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::absolute(info.dli_fname, ec);
    return ec ? std::string() : file.parent_path().string();
#endif
}

// A missing symbol is added to the list and leaves its target untouched, so one error can name all
// that are absent rather than just the first.
template <typename Function> void bindSymbol(void *handle, const char *name, Function &target, std::string &missing) {
    dlerror();
    void *symbol = dlsym(handle, name);
    if (symbol == nullptr) {
        if (!missing.empty()) missing += ", ";
        missing += name;
        return;
    }
    target = reinterpret_cast<Function>(symbol);
}

std::string bindEntryPoints(void *handle, EntryPoints &e) {
    std::string missing;
// The row's name serves both as the symbol text and as the member, so a pointer cannot be bound to
// another row's function.
#define KORVELUX_BIND(ordinal, name, exported, returns, parameters) bindSymbol(handle, #name, e.name, missing);
    KORVELUX_ENTRY_POINT_LIST(KORVELUX_BIND, KORVELUX_CLIENT_SKIP)
#undef KORVELUX_BIND
    return missing;
}

std::string bindSimFunctions(void *handle, SimFunctions &s) {
    std::string missing;
    bindSymbol(handle, "ksim_reset", s.reset, missing);
    bindSymbol(handle, "ksim_set_time_scale", s.setTimeScale, missing);
    bindSymbol(handle, "ksim_last_block", s.lastBlock, missing);
    bindSymbol(handle, "ksim_request_count", s.requestCount, missing);
    bindSymbol(handle, "ksim_set_fault", s.setFault, missing);
    bindSymbol(handle, "ksim_set_defocus", s.setDefocus, missing);
    bindSymbol(handle, "ksim_set_rig", s.setRig, missing);
    bindSymbol(handle, "ksim_set_sky", s.setSky, missing);
    return missing;
}

} // namespace

std::string libraryFileName(LibraryKind kind) {
    const char *base = kind == LibraryKind::Simulated ? "libkorvelux-sim" : "libkorvelux";
#if defined(__APPLE__)
    return std::string(base) + ".0.dylib";
#else
    return std::string(base) + ".so.0";
#endif
}

// The first library that opens decides the outcome: if it lacks entry points, bind throws and the
// search path is not tried. Only a failed dlopen moves on to the next place.
std::shared_ptr<Library> Library::load(LibraryKind kind) {
    const std::string fileName = libraryFileName(kind);
    std::vector<std::string> failures;

    const std::string beside = libraryBesideProgram(fileName);
    std::error_code ec;
    // A file that is simply absent adds nothing to failures, so the final message reports a
    // library beside the program only when it was there and did not load.
    if (!beside.empty() && std::filesystem::exists(beside, ec)) {
        // RTLD_NOW resolves the library's undefined functions here, so a broken dependency is
        // reported now and not at a later call. RTLD_LOCAL keeps its symbols out of the lookups of
        // libraries loaded later, which matters because both libraries export the same entry-point
        // names.
        if (void *handle = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL)) return bind(kind, handle, beside);
        failures.push_back(loaderMessage());
    }
    // A bare name: the loader's own search path (LD_LIBRARY_PATH, the cache, the system folders), never the
    // current folder.
    if (void *handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL)) return bind(kind, handle, fileName);
    failures.push_back(loaderMessage());

    std::string message = "cannot load the " + describe(kind) + " library " + fileName + ":";
    for (const std::string &f : failures)
        message += "\n  " + f;
    throw Error(ErrorKind::LibraryMissing, message);
}

std::shared_ptr<Library> Library::loadFrom(LibraryKind kind, const std::string &path) {
    // A path with a slash is opened exactly there; a bare name goes through the loader's search.
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        throw Error(ErrorKind::LibraryMissing,
                    "cannot load the " + describe(kind) + " library " + path + ":\n  " + loaderMessage());
    return bind(kind, handle, path);
}

std::shared_ptr<Library> Library::bind(LibraryKind kind, void *handle, const std::string &path) {
    std::shared_ptr<Library> library(new Library());
    library->kind_ = kind;
    library->path_ = path;
    library->handle_ = handle; // closed by the destructor from here on, also when binding fails
    library->entryPoints_ = std::make_unique<EntryPoints>();

    const std::string missing = bindEntryPoints(handle, *library->entryPoints_);
    if (!missing.empty())
        throw Error(ErrorKind::LibraryMissing, path + " is not a korvelux driver library: it lacks " + missing);
    library->folder_ = loadedFrom(handle, reinterpret_cast<const void *>(library->entryPoints_->CopyRight));
    if (kind == LibraryKind::Simulated) {
        const std::string missingSim = bindSimFunctions(handle, library->entryPoints_->sim);
        if (!missingSim.empty())
            throw Error(ErrorKind::NoSimulator,
                        path + " has no simulated camera controls (ksim_*): it lacks " + missingSim);
        library->simulator_ = std::make_unique<SimulatedCamera>();
        library->simulator_->functions_ = &library->entryPoints_->sim;
    }
    return library;
}

Library::~Library() {
    // Closing may unmap the code, so no pointer from entryPoints_ may be called afterwards.
    if (handle_ != nullptr) dlclose(handle_);
}

std::string Library::copyright() const {
    const char *notice = entryPoints_->CopyRight();
    return notice != nullptr ? notice : "";
}

} // namespace korvelux::client
