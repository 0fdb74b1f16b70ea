// Memory for millions of points: allocated in 2 MiB aligned runs and marked
// for transparent huge pages, so that filling it costs one page fault per
// 2 MiB instead of one per 4 KiB (page faults dominate building and reading
// large clouds otherwise).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace HarvoIO {

constexpr size_t largePage = size_t(2) << 20;

inline void *allocateLarge(size_t bytes, bool hugePages = true)
{
    if (bytes < largePage)
        return ::operator new(bytes);
    // Mapped directly (not from the heap), so that freeing gives the memory
    // back at once: the build frees the writer's blocks while it fills the tree.
    const size_t rounded = (bytes + largePage - 1) / largePage * largePage;
    void *m = ::mmap(nullptr, rounded + largePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
        throw std::bad_alloc();
    const uintptr_t start = (reinterpret_cast<uintptr_t>(m) + largePage - 1) & ~uintptr_t(largePage - 1);
    const size_t head = start - reinterpret_cast<uintptr_t>(m);
    if (head)
        ::munmap(m, head);
    if (largePage - head)
        ::munmap(reinterpret_cast<char *>(start) + rounded, largePage - head);
    if (hugePages)
        ::madvise(reinterpret_cast<void *>(start), rounded, MADV_HUGEPAGE); // advice only
    return reinterpret_cast<void *>(start);
}

inline void freeLarge(void *p, size_t bytes)
{
    if (!p)
        return;
    if (bytes < largePage)
        ::operator delete(p);
    else
        ::munmap(p, (bytes + largePage - 1) / largePage * largePage);
}

// At least n elements of T, rounded up to whole huge pages from a quarter of a
// megabyte on: memory written whole at once is cheaper taken in one 2 MiB page
// fault than in one fault per 4 KiB (on the virtual machines we run on such a
// fault costs 20 to 50 us: the 80 of a 320 KiB piece 1.5 to 5 ms, one huge page
// 0.25 to 0.5 ms).
template <class T> size_t inLargePages(size_t n)
{
    const size_t bytes = n * sizeof(T);
    if (bytes < largePage / 8)
        return n;
    // whole pages, and at least one: below that allocateLarge takes the heap
    const size_t pages = (bytes + largePage - 1) / largePage * largePage;
    return (pages + sizeof(T) - 1) / sizeof(T);
}

template <class T> struct LargeAllocator
{
    using value_type = T;
    LargeAllocator() = default;
    template <class U> LargeAllocator(const LargeAllocator<U> &) {}
    T *allocate(size_t n) { return static_cast<T *>(allocateLarge(n * sizeof(T))); }
    void deallocate(T *p, size_t n) { freeLarge(p, n * sizeof(T)); }
    friend bool operator==(const LargeAllocator &, const LargeAllocator &) { return true; }
};

// An owned array of trivially copyable T, uninitialised.
template <class T> class LargeArray
{
public:
    LargeArray() = default;
    // Without huge pages memory becomes resident page by page as it is first
    // written, which keeps the peak low while a build moves points across.
    explicit LargeArray(size_t n, bool hugePages = true)
        : m_p(static_cast<T *>(allocateLarge(n * sizeof(T), hugePages))), m_n(n) {}
    LargeArray(LargeArray &&o) noexcept : m_p(o.m_p), m_n(o.m_n) { o.m_p = nullptr, o.m_n = 0; }
    LargeArray &operator=(LargeArray &&o) noexcept
    {
        if (this != &o) {
            reset();
            m_p = o.m_p;
            m_n = o.m_n;
            o.m_p = nullptr;
            o.m_n = 0;
        }
        return *this;
    }
    ~LargeArray() { reset(); }
    void reset()
    {
        freeLarge(m_p, m_n * sizeof(T));
        m_p = nullptr;
        m_n = 0;
    }
    // A new size; the first min(old, new) elements are kept (copied).
    void resize(size_t n)
    {
        LargeArray bigger(n);
        if (m_p)
            std::memcpy(static_cast<void *>(bigger.m_p), m_p, std::min(n, m_n) * sizeof(T));
        *this = std::move(bigger);
    }
    T *get() const { return m_p; }
    T &operator[](size_t i) const { return m_p[i]; }
    size_t size() const { return m_n; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T *m_p = nullptr;
    size_t m_n = 0;
};

} // namespace HarvoIO
