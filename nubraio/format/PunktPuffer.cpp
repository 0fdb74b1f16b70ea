#include "format/PunktEintrag.h"

#include <sys/mman.h>

namespace HarvoIO {

// Address space for as many points as a pkx file can count. Reserving it
// costs nothing (pages become memory only when written), and the array then
// never moves: growing by remapping turned out slow on virtual machines.
static constexpr uint64_t kReservedPoints = uint64_t(1) << 31;

void PunktPuffer::grow()
{
    if (!m_data) {
        const uint64_t bytes = kReservedPoints * sizeof(PunktEintrag);
        void *m = ::mmap(nullptr, bytes + largePage, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (m != MAP_FAILED) {
            const uintptr_t start = (reinterpret_cast<uintptr_t>(m) + largePage - 1) & ~uintptr_t(largePage - 1);
            const size_t head = start - reinterpret_cast<uintptr_t>(m);
            if (head)
                ::munmap(m, head);
            if (largePage - head)
                ::munmap(reinterpret_cast<char *>(start) + bytes, largePage - head);
            ::madvise(reinterpret_cast<void *>(start), bytes, MADV_HUGEPAGE);
            m_data = reinterpret_cast<PunktEintrag *>(start);
            m_capacity = kReservedPoints;
            return;
        }
        // No room for the reservation (a strict overcommit policy): grow by remapping.
    }
    const uint64_t oldBytes = m_capacity * sizeof(PunktEintrag);
    const uint64_t newCapacity = m_capacity ? m_capacity * 2 : largePage / sizeof(PunktEintrag);
    const uint64_t newBytes = newCapacity * sizeof(PunktEintrag);
    void *p;
    if (!m_data) {
        p = allocateLarge(newBytes);
    } else {
        // The kernel moves the pages to a larger range: nothing is copied. The
        // new range is 2 MiB aligned, so huge pages move whole instead of
        // being split into small ones.
        void *target = allocateLarge(newBytes);
        p = ::mremap(m_data, oldBytes, newBytes, MREMAP_MAYMOVE | MREMAP_FIXED, target);
        if (p == MAP_FAILED) {
            freeLarge(target, newBytes);
            throw std::bad_alloc();
        }
        ::madvise(p, newBytes, MADV_HUGEPAGE);
    }
    m_data = static_cast<PunktEintrag *>(p);
    m_capacity = newCapacity;
}

void PunktPuffer::clear()
{
    if (m_data)
        freeLarge(m_data, m_capacity * sizeof(PunktEintrag));
    m_data = nullptr;
    m_count = 0;
    m_capacity = 0;
}

} // namespace HarvoIO
