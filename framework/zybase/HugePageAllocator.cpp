/*
 * Serves small blocks from operator new and large ones from their own aligned mapping; the byte
 * count alone picks the way, so freeLarge needs the same count to undo it.
 */
#include "HugePageAllocator.h"

#include <cstdint>

#include <sys/mman.h>

namespace Zyv4m8p0i23502t0 {

namespace {

std::size_t mappedBytes(std::size_t bytes)
{
    return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
}

} // namespace

void *allocateLarge(std::size_t bytes)
{
    if (!isFreshlyMappedLarge(bytes))
        return ::operator new(bytes);
    const std::size_t size = mappedBytes(bytes);
    // Near the top of size_t the rounding wraps to a small value, which the first test catches;
    // the second covers the extra page.
    if (size < bytes || size + kHugePageBytes < size)
        throw std::bad_alloc();
    // One huge page more than needed, then the unaligned ends are given back.
    void *m = ::mmap(nullptr, size + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
        throw std::bad_alloc();
    const auto base = reinterpret_cast<std::uintptr_t>(m);
    // Rounds up to a 2 MiB boundary: a base at 5 MiB gives start 6 MiB, with 1 MiB cut at the head
    // and 1 MiB at the tail.
    const std::uintptr_t start = (base + kHugePageBytes - 1) & ~std::uintptr_t(kHugePageBytes - 1);
    const std::size_t head = start - base;
    if (head)
        ::munmap(m, head);
    if (kHugePageBytes - head)
        ::munmap(reinterpret_cast<void *>(start + size), kHugePageBytes - head);
    // Advice only: without transparent huge pages the block is ordinary memory.
    ::madvise(reinterpret_cast<void *>(start), size, MADV_HUGEPAGE);
    return reinterpret_cast<void *>(start);
}

void freeLarge(void *p, std::size_t bytes) noexcept
{
    if (!p)
        return;
    if (!isFreshlyMappedLarge(bytes))
        ::operator delete(p);
    else
        ::munmap(p, mappedBytes(bytes));
}

} // namespace Zyv4m8p0i23502t0
