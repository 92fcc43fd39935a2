// reader_module.cpp: the catalogue reader module (on CFITSIO) loaded beside the driver library when a catalogue
// is first read, so that programs that read none, as the Alpaca server mostly does, link no FITS library.
#include "catalogue_reader_abi.h"
#include "korvelux/catalogue/catalogue_sky.h"

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>

namespace korvelux::catalogue {

namespace {

constexpr const char *READER_FILE = "korvelux/korvelux-catalogue.so";

// A module once loaded stays for the life of the process: the stars it read are copied out, but the FITS library
// keeps state of its own that an unload would pull from under it.
KorveluxCatalogueRead loadReader(const std::string &module) {
    static std::mutex mutex;
    static std::map<std::string, KorveluxCatalogueRead> loaded;
    const std::lock_guard lock(mutex);
    if (const auto found = loaded.find(module); found != loaded.end()) return found->second;

    const auto failed = [&](const std::string &why) {
        return std::runtime_error("cannot load the catalogue reader " + module +
                                  " (installed with the simulated camera's library, package libkorvelux-sim0): " + why);
    };
    if (module.empty() || !std::filesystem::path(module).is_absolute())
        throw failed("the simulated camera's library did not say which folder it was loaded from");
    void *handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *why = dlerror();
        throw failed(why != nullptr ? why : "unknown loader error");
    }
    void *symbol = dlsym(handle, CATALOGUE_READ_SYMBOL);
    if (symbol == nullptr) {
        dlclose(handle);
        throw failed(std::string("it has no ") + CATALOGUE_READ_SYMBOL);
    }
    const auto read = reinterpret_cast<KorveluxCatalogueRead>(symbol);
    loaded.emplace(module, read);
    return read;
}

// The sink's side of the C boundary: nothing may unwind through the module, so a failure to store is a stop.
struct Collected {
    std::vector<SkyStar> stars;
};
int reserveStars(void *context, size_t count) {
    try {
        static_cast<Collected *>(context)->stars.reserve(count);
        return 0;
    } catch (const std::bad_alloc &) {
        return 1;
    }
}
int addStar(void *context, double ra, double dec, double magnitude) {
    try {
        static_cast<Collected *>(context)->stars.push_back({ra, dec, magnitude});
        return 0;
    } catch (const std::bad_alloc &) {
        return 1;
    }
}

} // namespace

std::string readerModulePath(const client::Library &library) {
    if (library.folder().empty()) return {};
    return (std::filesystem::path(library.folder()) / READER_FILE).string();
}

std::vector<SkyStar> readCatalogueStars(const client::Library &library, const std::string &path) {
    const KorveluxCatalogueRead read = loadReader(readerModulePath(library));
    Collected collected;
    const KorveluxCatalogueSink sink{&collected, reserveStars, addStar};
    char message[1024] = {};
    if (read(path.c_str(), &sink, message, sizeof message) != 0) throw std::runtime_error(message);
    return std::move(collected.stars);
}

} // namespace korvelux::catalogue
