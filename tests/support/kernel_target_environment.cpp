// kernel_target_environment.cpp: runs the tests on the kernel target KORVELUX_TEST_KERNEL_TARGET names.
#include "image/kernel_targets.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace korvelux::test {
namespace {

// CTest runs the hand-worked image tests once per instruction set this way;
// a target this processor cannot run skips them all.
class KernelTargetEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        const char *name = std::getenv("KORVELUX_TEST_KERNEL_TARGET");
        if (name == nullptr || *name == '\0') return;
        for (const KernelTarget &t : kernelTargets()) {
            if (t.name == name) {
                useKernelTarget(t.id);
                return;
            }
        }
        GTEST_SKIP() << "this processor does not run the " << name << " kernels";
    }
};

[[maybe_unused]] ::testing::Environment *const registered =
    ::testing::AddGlobalTestEnvironment(new KernelTargetEnvironment);

} // namespace
} // namespace korvelux::test
