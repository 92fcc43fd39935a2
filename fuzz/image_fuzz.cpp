// image_fuzz.cpp: the image routines behind the entry points and every GETBUFFER mode on fuzzed geometry and content,
// against per-sample readings of their rules.
#include "camera/camera_state.h"
#include "fixtures/fuzz_input.h"
#include "fuzz/image_reference.h"
#include "image/binning.h"
#include "image/colour_reconstruction.h"
#include "image/frame_buffers.h"
#include "image/frame_output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

using korvelux::fuzz::Bytes;
using korvelux::fuzz::FuzzInput;

void check(bool ok, const char *what, std::size_t w, std::size_t h) {
    if (ok) return;
    std::fprintf(stderr, "%s differs from its rule at %zu x %zu\n", what, w, h);
    std::abort();
}

// Buffers are exactly as large as the routine's contract asks, so that
// AddressSanitizer sees any byte written or read beyond it.
Bytes samples(FuzzInput &in, std::size_t count) {
    Bytes b(count);
    for (std::uint8_t &v : b)
        v = in.byte();
    return b;
}

void colourRoutines(FuzzInput &in, std::size_t w, std::size_t h) {
    const Bytes src = samples(in, w * h + 1);
    const Bytes expected = korvelux::fuzz::referenceColour(src.data(), w, h);
    Bytes out(expected.size());
    korvelux::reconstructColour(src.data(), out.data(), static_cast<unsigned>(w), static_cast<unsigned>(h));
    check(out == expected, "debayerImage", w, h);

    std::vector<std::uint16_t> wide(w * h + 1);
    for (std::uint16_t &v : wide)
        v = in.word();
    const Bytes expectedWide = korvelux::fuzz::referenceColour(wide.data(), w, h);
    Bytes outWide(expectedWide.size());
    korvelux::reconstructColour(wide.data(), outWide.data(), static_cast<unsigned>(w), static_cast<unsigned>(h));
    check(outWide == expectedWide, "debayerImageW", w, h);
}

void binning(FuzzInput &in) {
    const int w = static_cast<int>(in.below(80)) - 8, h = static_cast<int>(in.below(24)) - 4;
    if (w <= 0 || h <= 0) {
        Bytes untouched = samples(in, 16);
        const Bytes before = untouched;
        korvelux::binHalf(untouched.data(), w, h);
        check(untouched == before, "BinImage with no rows or columns", 0, 0);
        return;
    }
    const auto uw = static_cast<std::size_t>(w), uh = static_cast<std::size_t>(h);
    Bytes buf = samples(in, 4 * uw * uh + 2 * uw - 1);
    const Bytes expected = korvelux::fuzz::referenceBinning(buf, uw, uh);
    korvelux::binHalf(buf.data(), w, h);
    check(buf == expected, "BinImage", uw, uh);
}

void frameOutput(FuzzInput &in, std::size_t w, std::size_t h) {
    korvelux::CameraState &camera = korvelux::cameraState();
    // The frame an exposure would leave: w x h compact samples, and the one
    // sample colour reconstruction reads past them.
    const Bytes raw = samples(in, w * h + 1);
    std::memcpy(korvelux::rawBuffer(), raw.data(), raw.size());
    {
        const std::lock_guard lock(camera.settingsMutex);
        camera.geometry.imageWidth = static_cast<std::uint32_t>(w);
        camera.geometry.imageHeight = static_cast<std::uint32_t>(h);
    }
    korvelux::frameBufferState().wideValid = false; // a new frame, as after an exposure

    Bytes out(3 * w * (h > 0 ? h - 1 : 0));
    korvelux::colourFromFrame(out.data(), static_cast<unsigned>(w), static_cast<unsigned>(h));
    check(out == korvelux::fuzz::referenceColour(raw.data(), w, h), "debayerBuffer", w, h);

    static constexpr unsigned MODE_VALUES[] = {0, 1, 2, 3, 4, 5, 6, 7, 0xFFFFFFFFu};
    for (int round = 0; round < 3; ++round) {
        const unsigned asked = MODE_VALUES[in.below(std::size(MODE_VALUES))];
        const unsigned mode = asked < 6 ? asked : 6;
        // n may not exceed the frame: its bytes for modes 0 and 1, its samples otherwise.
        const std::size_t limit = mode == 0 ? 2 * w * h : w * h;
        const std::size_t count = limit == 0 ? 0 : in.word() % (limit + 1);
        const Bytes expected = korvelux::fuzz::referenceGetBuffer(mode, raw, count, w, h);
        Bytes got(expected.size());
        korvelux::setBufferMode(asked);
        korvelux::copyFrameOut(got.data(), static_cast<std::uint32_t>(count));
        check(got == expected, "GETBUFFER", w, h);
    }

    // bufferCopy moves overlapping ranges as the bytes were before the call.
    Bytes moved = samples(in, 64);
    const std::size_t from = in.below(32), to = in.below(32), n = in.below(33);
    Bytes expected = moved;
    std::copy(moved.begin() + static_cast<std::ptrdiff_t>(from), moved.begin() + static_cast<std::ptrdiff_t>(from + n),
              expected.begin() + static_cast<std::ptrdiff_t>(to));
    korvelux::copyBytes(moved.data() + to, moved.data() + from, n);
    check(moved == expected, "bufferCopy", n, 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzInput in({data, size});
    const std::size_t w = in.below(72), h = in.below(20);
    colourRoutines(in, w, h);
    binning(in);
    frameOutput(in, w, h);
    return 0;
}
