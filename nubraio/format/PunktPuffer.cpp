#include "format/PunktEintrag.h"

#include <sys/mman.h>

namespace HarvoIO {

void PunktPuffer::grow()
{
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
