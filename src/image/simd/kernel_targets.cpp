// kernel_targets.cpp: the Highway targets the image kernels were built for, and restricting dispatch to one.
#include "image/kernel_targets.h"

#include <hwy/highway.h>

#include <algorithm>

namespace korvelux {

namespace {

KernelTarget describe(std::int64_t bit) { return KernelTarget{bit, hwy::TargetName(bit)}; }

// Targets in a mask, best first: Highway gives better targets lower bits.
std::vector<KernelTarget> targetsIn(std::int64_t mask) {
    std::vector<KernelTarget> out;
    for (std::int64_t rest = mask; rest != 0; rest &= rest - 1)
        out.push_back(describe(rest & -rest));
    return out;
}

} // namespace

std::vector<KernelTarget> kernelTargets() {
    // Read once, before any restriction narrows what Highway reports. Every
    // kernel file is compiled with the same flags, so the HWY_TARGETS seen
    // here is theirs.
    static const std::vector<KernelTarget> all = targetsIn(hwy::SupportedTargets() & HWY_TARGETS);
    return all;
}

KernelTarget activeKernelTarget() {
    const std::int64_t mask = hwy::SupportedTargets() & HWY_TARGETS;
    return describe(mask & -mask);
}

void useKernelTarget(std::int64_t id) {
    const std::vector<KernelTarget> all = kernelTargets();
    const bool known = std::any_of(all.begin(), all.end(), [id](const KernelTarget &t) { return t.id == id; });
    // The next dispatch chooses again from what Highway then reports.
    hwy::SetSupportedTargetsForTest(known ? id : 0);
    hwy::GetChosenTarget().Update(hwy::SupportedTargets());
}

} // namespace korvelux
