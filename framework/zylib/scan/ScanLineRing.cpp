#include <zylib/scan/ScanLineRing.h>

#include <algorithm>

namespace Zyv4m8p0i23502t0 {

std::unique_ptr<ScanLineRing> ScanLineRing::create(int lines, std::uint32_t points)
{
    auto ring = std::unique_ptr<ScanLineRing>(new ScanLineRing());
    ring->rebuild(lines, points);
    return ring;
}

void ScanLineRing::rebuild(int lines, std::uint32_t points)
{
    const int n = std::max(lines, 1);
    m_lines.assign(size_t(n), RawScanLine());
    for (RawScanLine &l : m_lines)
        l.resize(points);
    m_filled.assign(size_t(n), false);
    m_points = points;
    m_read = m_write = 0;
}

int ScanLineRing::nextWriteLine() const
{
    return m_filled[size_t(m_write)] ? -1 : m_write;
}

void ScanLineRing::fill(int i, const RawScanLine &line)
{
    if (i < 0 || i >= size())
        return;
    m_lines[size_t(i)].assign(line);
    m_filled[size_t(i)] = true;
    m_write = (i + 1) % size();
}

int ScanLineRing::getNextReadScan() const
{
    return m_filled[size_t(m_read)] ? m_read : -1;
}

void ScanLineRing::dropOldest()
{
    m_filled[size_t(m_read)] = false;
    m_read = (m_read + 1) % size();
}

std::optional<RawScanLine> ScanLineRing::read()
{
    if (!m_filled[size_t(m_read)])
        return std::nullopt;
    RawScanLine l = m_lines[size_t(m_read)];
    dropOldest();
    return l;
}

int ScanLineRing::filledCount() const
{
    return int(std::count(m_filled.begin(), m_filled.end(), true));
}

} // namespace Zyv4m8p0i23502t0
