// allocation_counter.cpp: the replaced global operator new that counts, and its deletes.
#include "allocation_counter.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::uint64_t> allocations{0};
std::atomic<std::size_t> largeFrom{SIZE_MAX};
std::atomic<std::uint64_t> largeAllocations{0};
std::atomic<std::uint64_t> largeBytes{0};

void *allocate(std::size_t size, std::size_t alignment) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (size >= largeFrom.load(std::memory_order_relaxed)) {
        largeAllocations.fetch_add(1, std::memory_order_relaxed);
        largeBytes.fetch_add(size, std::memory_order_relaxed);
    }
    if (size == 0) size = 1;
    void *p = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
        p = std::malloc(size);
    } else {
        // aligned_alloc wants a multiple of the alignment.
        p = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    }
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

} // namespace

std::uint64_t korvelux::bench::allocationCount() { return allocations.load(std::memory_order_relaxed); }
void korvelux::bench::countLargeAllocationsFrom(std::size_t bytes) {
    largeFrom.store(bytes, std::memory_order_relaxed);
}
std::uint64_t korvelux::bench::largeAllocationCount() { return largeAllocations.load(std::memory_order_relaxed); }
std::uint64_t korvelux::bench::largeAllocationBytes() { return largeBytes.load(std::memory_order_relaxed); }

void *operator new(std::size_t size) { return allocate(size, alignof(std::max_align_t)); }
void *operator new[](std::size_t size) { return allocate(size, alignof(std::max_align_t)); }
void *operator new(std::size_t size, std::align_val_t a) { return allocate(size, static_cast<std::size_t>(a)); }
void *operator new[](std::size_t size, std::align_val_t a) { return allocate(size, static_cast<std::size_t>(a)); }
// allocate reports failure by throwing, which this form has to turn into null.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    try {
        return allocate(size, alignof(std::max_align_t));
    } catch (...) {
        return nullptr;
    }
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    try {
        return allocate(size, alignof(std::max_align_t));
    } catch (...) {
        return nullptr;
    }
}
// free accepts memory from both malloc and aligned_alloc, so size and alignment can be ignored.
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept { std::free(p); }
