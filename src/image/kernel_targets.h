// kernel_targets.h: which instruction sets the image kernels were built for, and choosing one (tests, benchmarks).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvelux {

// One instruction set the image kernels can run on: Highway's target bit
// and its name ("AVX2", "NEON", "EMU128"; "scalar" in builds without Highway).
struct KernelTarget {
    std::int64_t id = 0;
    std::string name;
};

// The targets built into the library that this processor runs, best first.
// The last is the baseline: what runs on the oldest processor of the
// architecture. A build without Highway has the one portable target.
std::vector<KernelTarget> kernelTargets();

// The target the kernels run on now.
KernelTarget activeKernelTarget();

// Makes every kernel run on the target with this id, which must be one of
// kernelTargets(); 0 goes back to the best. For tests and benchmarks only:
// not to be called while a kernel runs on another thread.
void useKernelTarget(std::int64_t id);

} // namespace korvelux
