// portable_kernels.cpp: builds without Highway run the portable kernels, on the one target they have.
#include "image/binning.h"
#include "image/colour_reconstruction.h"
#include "image/kernel_targets.h"
#include "image/output_formats.h"
#include "image/wide_copy.h"

namespace korvelux {

// Binds the public kernel names to the portable code: each kernel forwards its arguments unchanged
// to the scalar routine of the same name, so callers are written alike with or without Highway.
// The target functions report one fixed entry and hold no state. The simd sources define these
// same names, so only one of the two sets can be linked.
void reconstructColour(const std::uint8_t *source, std::uint8_t *destination, std::uint32_t width,
                       std::uint32_t height) {
    scalar::reconstructColour(source, destination, width, height);
}

void reconstructColour(const std::uint16_t *source, std::uint8_t *destination, std::uint32_t width,
                       std::uint32_t height) {
    scalar::reconstructColour(source, destination, width, height);
}

void binHalf(std::uint8_t *buffer, std::int32_t width, std::int32_t height) { scalar::binHalf(buffer, width, height); }

void writeGreyAsColour(const std::uint8_t *source, std::uint8_t *destination, std::size_t count) {
    scalar::writeGreyAsColour(source, destination, count);
}

void writeWideGreyAsColour(const std::uint16_t *source, std::uint8_t *destination, std::size_t count) {
    scalar::writeWideGreyAsColour(source, destination, count);
}

void writeOffsetBigEndian(const std::uint16_t *source, std::uint8_t *destination, std::size_t count) {
    scalar::writeOffsetBigEndian(source, destination, count);
}

void writeWords32(const std::uint8_t *source, std::uint8_t *destination, std::size_t count) {
    scalar::writeWords32(source, destination, count);
}

void widenSamples(const std::uint8_t *source, std::uint16_t *destination, std::size_t count) {
    scalar::widenSamples(source, destination, count);
}

// Id 0 is also what useKernelTarget takes to mean the best target, so this entry's id can be
// passed back to it.
std::vector<KernelTarget> kernelTargets() { return {KernelTarget{0, "scalar"}}; }

KernelTarget activeKernelTarget() { return KernelTarget{0, "scalar"}; }

// With a single target there is nothing to switch: any id leaves the scalar kernels running.
void useKernelTarget(std::int64_t) {}

} // namespace korvelux
