#include "format/PunktEintrag.h"

#include <algorithm>
#include <condition_variable>
#include <system_error>
#include <mutex>
#include <thread>

#include <sys/mman.h>

namespace HarvoIO {

// Address space for as many points as a pkx file can count. Reserving it
// costs nothing (pages become memory only when written), and the array then
// never moves: growing by remapping turned out slow on virtual machines.
static constexpr uint64_t kReservedPoints = uint64_t(1) << 31;

// Pages a little ahead of the points appended are made memory by a thread of
// their own, so that appending does not wait for the kernel to fault them in.
// Never more than a quarter of what the points already take (and at most
// two huge pages) is made memory ahead of them: what lies ahead when the last
// point comes is fresh memory the write never uses, and on a virtual machine
// the first touch of fresh memory is the dearest part of a write (64 MiB
// ahead against 4 MiB: 0.2 to 0.3 s more processor time in system mode at
// 10 million points).
struct PunktPuffer::Ahead
{
    std::mutex m;
    std::condition_variable wanted;
    char *base = nullptr;
    uint64_t done = 0;   // bytes made memory from base
    uint64_t target = 0; // bytes wanted
    bool stop = false;
    bool failed = false; // the kernel cannot: appending faults pages in itself
    std::thread thread;

    explicit Ahead(char *b) : base(b)
    {
        thread = std::thread([this] { run(); });
    }
    ~Ahead()
    {
        {
            std::lock_guard<std::mutex> lock(m);
            stop = true;
        }
        wanted.notify_one();
        thread.join();
    }
    void want(uint64_t bytes)
    {
        {
            std::lock_guard<std::mutex> lock(m);
            if (bytes <= target || failed)
                return;
            target = bytes;
        }
        wanted.notify_one();
    }
    void run()
    {
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            wanted.wait(lock, [&] { return stop || done < target; });
            if (stop)
                return;
            const uint64_t from = done, to = std::min(target, done + largePage);
            lock.unlock();
            const bool ok = ::madvise(base + from, to - from, MADV_POPULATE_WRITE) == 0;
            lock.lock();
            done = to;
            if (!ok) {
                failed = true;
                return;
            }
        }
    }
};

void PunktPuffer::checkpoint()
{
    if (m_count == m_capacity)
        grow();
    m_check = m_capacity;
    if (m_capacity != kReservedPoints)
        return; // growing by remapping moves the points
    constexpr uint64_t step = largePage / sizeof(PunktEintrag);
    const uint64_t bytes = m_count * sizeof(PunktEintrag);
    const uint64_t ahead = std::min<uint64_t>(bytes / 4, uint64_t(4) << 20) / largePage * largePage;
    if (ahead) {
        try {
            if (!m_ahead)
                m_ahead = new Ahead(reinterpret_cast<char *>(m_data));
            m_ahead->want(std::min<uint64_t>((bytes + ahead) / largePage * largePage,
                                             kReservedPoints * sizeof(PunktEintrag)));
        } catch (const std::system_error &) {
            // no thread to spare: appending faults its pages in itself
        }
    }
    m_check = std::min(m_capacity, m_count + step);
}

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

PunktPuffer::~PunktPuffer() { clear(); }

void PunktPuffer::clear()
{
    delete m_ahead;
    m_ahead = nullptr;
    m_check = 0;
    if (m_data)
        freeLarge(m_data, m_capacity * sizeof(PunktEintrag));
    m_data = nullptr;
    m_count = 0;
    m_capacity = 0;
}

} // namespace HarvoIO
