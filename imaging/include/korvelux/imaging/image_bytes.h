// image_bytes.h: the byte vector an image's pixels live in, which does not clear what is about to be written.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace korvelux::imaging {

// An allocator whose resize leaves new elements default-initialised: for bytes, unwritten. A frame's buffer of
// megabytes is filled whole right after it is made, so clearing it first would only touch every page twice.
template <typename T> class UnclearedAllocator : public std::allocator<T> {
  public:
    template <typename U> struct rebind { using other = UnclearedAllocator<U>; };
    UnclearedAllocator() = default;
    template <typename U> UnclearedAllocator(const UnclearedAllocator<U> &) noexcept {} // NOLINT: as std::allocator

    template <typename U> void construct(U *at) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void *>(at)) U;
    }
    template <typename U, typename... Args> void construct(U *at, Args &&...args) {
        ::new (static_cast<void *>(at)) U(std::forward<Args>(args)...);
    }
};

// Bytes of an image. Compares, copies and moves as std::vector does; resize() leaves new bytes as they are.
using ImageBytes = std::vector<std::uint8_t, UnclearedAllocator<std::uint8_t>>;

} // namespace korvelux::imaging
