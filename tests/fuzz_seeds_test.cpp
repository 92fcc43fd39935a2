// fuzz_seeds_test.cpp: the driver fuzz target's seed sessions, each a host against a faulty camera, hold every check.
#include "support/sim_camera_fixture.h"

#include "fixtures/driver_script.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace korvelux::test {
namespace {

// The order of directory iteration is unspecified, so the paths are sorted to keep the order of
// the tests the same between runs.
std::vector<std::filesystem::path> driverSeeds() {
    std::vector<std::filesystem::path> seeds;
    for (const auto &entry : std::filesystem::directory_iterator(KORVELUX_FUZZ_CORPUS "/driver"))
        seeds.push_back(entry.path());
    std::sort(seeds.begin(), seeds.end());
    return seeds;
}

class DriverSeed : public SimCameraTest, public ::testing::WithParamInterface<std::filesystem::path> {};

// The script's result is a text, empty when every check held. A file that cannot be opened reads
// as no bytes and fails the assertion before.
TEST_P(DriverSeed, HoldsEveryCheck) {
    std::ifstream file(GetParam(), std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(fuzz::runDriverScript(bytes), "");
}

// GoogleTest accepts only letters, digits and underscores in these names, so seed files must be
// named without an extension.
INSTANTIATE_TEST_SUITE_P(Seeds, DriverSeed, ::testing::ValuesIn(driverSeeds()),
                         [](const auto &info) { return info.param.filename().string(); });

} // namespace
} // namespace korvelux::test
