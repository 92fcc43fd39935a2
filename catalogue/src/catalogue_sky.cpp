// catalogue_sky.cpp: the catalogue read once per process and handed to the simulated camera.
#include "korvelux/catalogue/catalogue_sky.h"

#include <map>
#include <memory>
#include <mutex>

namespace korvelux::catalogue {

namespace {
// Files read so far: a front end that opens the camera again does not read the catalogue again.
const std::vector<SkyStar> &starsOf(const client::Library &library, const std::string &path) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const std::vector<SkyStar>>> read;
    const std::lock_guard lock(mutex);
    auto &stars = read[path];
    if (!stars) stars = std::make_shared<const std::vector<SkyStar>>(readCatalogueStars(library, path));
    return *stars;
}
} // namespace

std::size_t applyCatalogueSky(client::Library &library, const client::SimulationOptions &options,
                              const std::optional<std::string> &file) {
    client::SimulatedCamera *sim = library.simulator();
    if (sim == nullptr || (!options.rig && options.rigSettings.empty())) return 0;
    const std::optional<std::string> path = file ? file : defaultCatalogue();
    if (!path) return 0;
    const std::vector<SkyStar> &stars = starsOf(library, *path);
    sim->setSky(stars);
    return stars.size();
}

} // namespace korvelux::catalogue
