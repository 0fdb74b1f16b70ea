#pragma once
// Memory for arrays of millions of elements (point clouds, scan grids).
// Blocks of 2 MiB and more are mapped on their own, aligned to 2 MiB and
// marked for transparent huge pages: filling them then costs one page fault
// per 2 MiB instead of one per 4 KiB, and on a virtual machine each fault
// costs tens of microseconds. Freeing gives such a block back at once.
//
// Elements are default-initialised: resizing a LargeVector of a trivial type
// leaves the memory untouched, so the code that fills it (on as many threads
// as it likes) is the first to write it.
#include "ZyBaseConfig.h"

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace Zyv4m8p0i23502t0 {

// Blocks at least this large are mapped with huge pages.
constexpr std::size_t kHugePageBytes = std::size_t(2) << 20;

// Throws std::bad_alloc when the memory cannot be had.
ZYBASE_EXPORT void *allocateLarge(std::size_t bytes);
// `bytes` as given to allocateLarge.
ZYBASE_EXPORT void freeLarge(void *p, std::size_t bytes) noexcept;
// Whether allocateLarge(bytes) maps fresh memory, which reads as zeros.
inline bool isFreshlyMappedLarge(std::size_t bytes) { return bytes >= kHugePageBytes; }

// Frees a std::unique_ptr<T[], LargeDeleter> made from allocateLarge(bytes).
struct LargeDeleter {
    std::size_t bytes = 0;
    void operator()(void *p) const noexcept { freeLarge(p, bytes); }
};

template <class T> struct HugePageAllocator {
    using value_type = T;
    HugePageAllocator() = default;
    template <class U> HugePageAllocator(const HugePageAllocator<U> &) noexcept {}

    T *allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T *>(allocateLarge(n * sizeof(T)));
    }
    void deallocate(T *p, std::size_t n) noexcept { freeLarge(p, n * sizeof(T)); }

    template <class U, class... Args> void construct(U *p, Args &&...args)
    {
        if constexpr (sizeof...(Args) == 0)
            ::new (static_cast<void *>(p)) U; // default-initialised: no zeroing pass
        else
            ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }

    template <class U> friend bool operator==(const HugePageAllocator &, const HugePageAllocator<U> &) { return true; }
};

template <class T> using LargeVector = std::vector<T, HugePageAllocator<T>>;

} // namespace Zyv4m8p0i23502t0
