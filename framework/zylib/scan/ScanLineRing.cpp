/*
 * Passes raw scan lines from a receiver to readers through a circular buffer, with one atomic flag
 * per slot telling whether it holds an unread line. receiveRawScanLine checks the announced size,
 * builds the line in the caller's buffer, creates the ring or rebuilds it for a new point count,
 * makes room if needed and copies the line in with fill. Readers take lines at m_read, and
 * dropOldest gives the slot back for writing. When the ring is full, the oldest unread line gives
 * way.
 */
#include <zylib/scan/ScanLineRing.h>

#include <algorithm>
#include <new>

namespace Zyv4m8p0i23502t0 {

std::unique_ptr<ScanLineRing> ScanLineRing::create(int lines, std::uint32_t points)
{
    auto ring = std::unique_ptr<ScanLineRing>(new ScanLineRing());
    ring->rebuild(lines, points);
    return ring;
}

// At least one slot is kept, because positions wrap by a modulo of the slot count. New slots are
// one-point blocks and grow when fill copies a longer line in.
void ScanLineRing::rebuild(int lines, std::uint32_t points)
{
    // made aside and swapped in: a failure leaves the old ring whole
    const std::size_t n = std::size_t(std::max(lines, 1));
    std::vector<RawScanLine> fresh(n);
    std::vector<std::atomic<bool>> filled(n);
    m_lines.swap(fresh);
    m_filled.swap(filled);
    m_points = points;
    m_read = m_write = 0;
}

int ScanLineRing::nextWriteLine() const
{
    // acquire: a reader's copy of the line is done before it is written again
    return m_filled[size_t(m_write)].load(std::memory_order_acquire) ? -1 : m_write;
}

void ScanLineRing::fill(int i, const RawScanLine &line)
{
    if (i < 0 || i >= size())
        return;
    RawScanLine &slot = m_lines[size_t(i)];
    if (slot.heldBytes() > 2 * std::max(line.blockBytes(), RawScanLine::blockSize(1)))
        slot.release(); // a long line before it: its room is not kept for short ones
    slot.assign(line);
    // Set only after the copy: the release pairs with the acquire loads in read and
    // getNextReadScan, so a reader that sees true also sees the whole line.
    m_filled[size_t(i)].store(true, std::memory_order_release);
    m_write = (i + 1) % size();
}

int ScanLineRing::getNextReadScan() const
{
    return m_filled[size_t(m_read)].load(std::memory_order_acquire) ? m_read : -1;
}

// Does not check that the slot is filled; callers look at the flags first, as m_read must not
// overtake m_write.
void ScanLineRing::dropOldest()
{
    m_filled[size_t(m_read)].store(false, std::memory_order_release);
    m_read = (m_read + 1) % size();
}

std::optional<RawScanLine> ScanLineRing::read()
{
    if (!m_filled[size_t(m_read)].load(std::memory_order_acquire))
        return std::nullopt;
    // Copied before dropOldest clears the flag, since fill may then overwrite the slot.
    RawScanLine l = m_lines[size_t(m_read)];
    dropOldest();
    return l;
}

int ScanLineRing::filledCount() const
{
    return int(std::count_if(m_filled.begin(), m_filled.end(),
                             [](const std::atomic<bool> &f) { return f.load(std::memory_order_acquire); }));
}

std::size_t ScanLineRing::heldBytes() const
{
    std::size_t held = 0;
    for (const RawScanLine &l : m_lines)
        held += l.heldBytes();
    return held;
}

// Releases empty slots first, which loses no line, then drops unread lines from the oldest on. The
// total can stay above the target, as each slot keeps a one-point block.
void ScanLineRing::trim(std::size_t bytes)
{
    std::size_t held = heldBytes();
    const std::size_t small = RawScanLine::blockSize(1);
    for (std::size_t i = 0; i < m_lines.size() && held > bytes; ++i) {
        if (m_filled[i].load(std::memory_order_relaxed) || m_lines[i].heldBytes() <= small)
            continue;
        held -= m_lines[i].heldBytes();
        m_lines[i].release();
        held += m_lines[i].heldBytes();
    }
    for (int n = size(); n > 0 && held > bytes && m_filled[size_t(m_read)].load(std::memory_order_relaxed); --n) {
        RawScanLine &oldest = m_lines[size_t(m_read)];
        held -= oldest.heldBytes();
        oldest.release();
        held += oldest.heldBytes();
        dropOldest();
    }
}

// Returns an empty string on success, otherwise the reason. Without data the ring is still set up
// for the announced points, but no line is stored.
std::string receiveRawScanLine(std::unique_ptr<ScanLineRing> &ring, RawScanLine &buffer, std::uint64_t points,
                               const std::uint8_t *data, std::size_t bytes,
                               const std::shared_ptr<const ScanPtCodeInfoText> &codeInfo, std::size_t maxPayload)
{
    // a count no frame could carry
    if (points > 0xFFFFFFFFu || RawScanLine::blockSize(std::uint32_t(points)) > maxPayload + 8)
        return "announced " + std::to_string(points) + " points";
    const std::uint32_t n = std::uint32_t(points);
    if (!data)
        bytes = 0;
    if (bytes > RawScanLine::blockSize(n))
        return std::to_string(bytes) + " bytes do not fit a line of " + std::to_string(n) + " points";
    try {
        if (bytes != 0) {
            // the points the bytes hold whole; a remainder short of a point is dropped
            const std::size_t carried =
                bytes > ScanLineLayout::Header ? (bytes - ScanLineLayout::Header) / RawScanLine::PointSize : 0;
            // 100 bytes hold (100 - 72) / 18 = 1 point, even when 5 were announced.
            buffer.assignBlock(std::uint32_t(std::min<std::size_t>(carried, n)), data, bytes);
        }
        if (!ring) {
            ring = ScanLineRing::create(20, n);
            ring->setScanPtCodeInfo(codeInfo);
        } else if (ring->lineLength() != n) {
            // rebuilt in place: readers keep the ring they hold
            std::scoped_lock both(ring->readLock(), ring->writeLock());
            ring->rebuild(100, n);
            ring->setScanPtCodeInfo(codeInfo);
        }
        ScanLineRing &r = *ring;
        int i = r.nextWriteLine();
        if (i < 0) {
            // looked at again under the locks: a reader may have taken the
            // oldest line meanwhile, and the read position must not pass
            // lines not yet filled
            std::scoped_lock both(r.readLock(), r.writeLock());
            // In a full ring m_read equals m_write, so dropping the oldest line frees the slot to
            // be written next.
            if (r.nextWriteLine() < 0)
                r.dropOldest();
            i = r.nextWriteLine();
        }
        if (bytes != 0 && i >= 0) {
            const std::size_t need = buffer.blockBytes();
            if (r.heldBytes() + need > ScanLineRing::kMaxHeldBytes) {
                std::scoped_lock both(r.readLock(), r.writeLock());
                // The min keeps the unsigned subtraction from wrapping: a block above the limit
                // gives a target of 0. trim does not move m_write, so i stays valid.
                r.trim(ScanLineRing::kMaxHeldBytes - std::min(need, ScanLineRing::kMaxHeldBytes));
            }
            std::lock_guard g(r.writeLock());
            r.fill(i, buffer);
        }
    } catch (const std::bad_alloc &) {
        return "no memory for a line of " + std::to_string(bytes) + " bytes";
    }
    return {};
}

} // namespace Zyv4m8p0i23502t0
