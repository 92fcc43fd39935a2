// camera_registry.cpp: one load of each driver library per process, and one open camera on each.
#include "camera_registry.h"

#include "korvelux/client/error.h"
#include "process_state.h"

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

namespace korvelux::python {

namespace {

// Never destroyed: the libraries stay loaded, and the cameras' records valid, until the process ends.
struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<client::Library>> libraries;
    struct Opened {
        std::weak_ptr<client::Camera> camera;
        pid_t process = 0; // that opened it
    };
    std::map<const client::Library *, Opened> cameras;
};
Registry &registry() {
    static Registry *const instance = new Registry();
    return *instance;
}

// The build tree keeps the module in BUILD/python and the libraries in BUILD/lib: a module run from there takes the
// libraries built with it before any installed copy. Installed, the module has no such neighbour.
std::optional<std::string> libraryBesideModule(client::LibraryKind kind) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void *>(&libraryBesideModule), &info) == 0 || info.dli_fname == nullptr)
        return std::nullopt;
    const std::filesystem::path module = std::filesystem::absolute(info.dli_fname);
    const std::filesystem::path library = module.parent_path().parent_path() / "lib" / client::libraryFileName(kind);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(library, ec)) return std::nullopt;
    return library.string();
}

} // namespace

std::shared_ptr<client::Library> driverLibrary(bool simulated, const std::optional<std::string> &path) {
    const client::LibraryKind kind = simulated ? client::LibraryKind::Simulated : client::LibraryKind::Camera;
    const std::string key = (simulated ? "sim:" : "camera:") + path.value_or("");
    Registry &r = registry();
    const std::lock_guard lock(r.mutex);
    std::shared_ptr<client::Library> &library = r.libraries[key];
    if (library != nullptr) return library;
    if (const auto file = path ? path : libraryBesideModule(kind))
        library = client::Library::loadFrom(kind, *file);
    else
        library = client::Library::load(kind);
    return library;
}

std::shared_ptr<client::Camera> openCamera(const std::shared_ptr<client::Library> &library,
                                           const std::function<void(client::Library &)> &prepare) {
    if (forkedWithOpenCamera()) throwForked();
    Registry &r = registry();
    // Held while the camera opens, so two threads cannot both open one.
    const std::lock_guard lock(r.mutex);
    Registry::Opened &open = r.cameras[library.get()];
    if (const auto camera = open.camera.lock(); camera != nullptr && camera->isOpen())
        throw client::Error(client::ErrorKind::NoCamera,
                            "the camera is already open in this process (close the other Camera first)");
    if (prepare) prepare(*library);
    auto camera = std::make_shared<client::Camera>(library);
    open = {camera, currentProcess()};
    return camera;
}

void closeAllCameras() {
    // A child forked with a camera open has none of its own (and its copy of the lock may be held by a thread the
    // fork left behind).
    if (forkedWithOpenCamera()) return;
    std::vector<std::shared_ptr<client::Camera>> open;
    {
        Registry &r = registry();
        const std::lock_guard lock(r.mutex);
        for (const auto &[library, opened] : r.cameras)
            if (opened.process == currentProcess())
                if (auto c = opened.camera.lock()) open.push_back(std::move(c));
    }
    for (const auto &camera : open) {
        camera->cancel();
        camera->close();
    }
}

} // namespace korvelux::python
