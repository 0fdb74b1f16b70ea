#include <zylib/ui/ScanPicture.h>

#include <zylib/scan/PointSet.h>

#include <algorithm>
#include <cstring>

namespace Zyv4m8p0i23502t0 {

ScanPicture::ScanPicture(int columns, int rows)
{
    resize(columns, rows);
}

int ScanPicture::columns() const
{
    std::lock_guard g(m_mutex);
    return m_image.width();
}

int ScanPicture::rows() const
{
    std::lock_guard g(m_mutex);
    return m_image.height();
}

void ScanPicture::resize(int columns, int rows)
{
    {
        std::lock_guard g(m_mutex);
        m_image = QImage(std::max(columns, 0), std::max(rows, 0), QImage::Format_RGB32);
        m_image.fill(BlankColour);
        m_hasCentre = false;
        m_liveFront = 0;
    }
    redraw();
}

void ScanPicture::drawColumn(const PointSet &set, int col, const MapColor &map)
{
    {
        std::lock_guard g(m_mutex);
        if (col < 0 || col >= m_image.width() || col >= set.sizeCols())
            return;
        const std::int32_t *d = set.distance(std::uint32_t(col));
        const std::uint16_t *in = set.intensity(std::uint32_t(col));
        const int rows = std::min(m_image.height(), set.sizeRows());
        for (int r = 0; r < rows; ++r) {
            QRgb c = 0xFF000000;
            if (!d || d[r] > 0) {
                const std::uint8_t v = in ? map.grey(in[r]) : 255;
                c = qRgb(v, v, v);
            }
            reinterpret_cast<QRgb *>(m_image.scanLine(r))[col] = c;
        }
    }
}

void ScanPicture::blankColumns(int first, int count)
{
    std::lock_guard g(m_mutex);
    const int w = m_image.width();
    const int a = std::clamp(first, 0, w), b = std::clamp(first + std::max(count, 0), 0, w);
    for (int r = 0; r < m_image.height(); ++r) {
        QRgb *line = reinterpret_cast<QRgb *>(m_image.scanLine(r));
        std::fill(line + a, line + b, BlankColour);
    }
}

void ScanPicture::moveColumns(int from, int count, int to)
{
    std::lock_guard g(m_mutex);
    const int w = m_image.width();
    // clamp source and target into the picture
    if (from < 0) {
        count += from;
        to -= from;
        from = 0;
    }
    if (to < 0) {
        count += to;
        from -= to;
        to = 0;
    }
    count = std::min({count, w - from, w - to});
    if (count <= 0)
        return;
    for (int r = 0; r < m_image.height(); ++r) {
        QRgb *line = reinterpret_cast<QRgb *>(m_image.scanLine(r));
        std::memmove(line + to, line + from, size_t(count) * sizeof(QRgb));
    }
}

void ScanPicture::centreOn(double col, double row)
{
    {
        std::lock_guard g(m_mutex);
        m_hasCentre = true;
        m_centreCol = col;
        m_centreRow = row;
    }
    redraw();
}

bool ScanPicture::centre(double &col, double &row) const
{
    std::lock_guard g(m_mutex);
    col = m_centreCol;
    row = m_centreRow;
    return m_hasCentre;
}

void ScanPicture::redrawRect(int col0, int row0, int col1, int row1)
{
    QRect r;
    {
        std::lock_guard g(m_mutex);
        r = QRect(QPoint(std::min(col0, col1), std::min(row0, row1)), QPoint(std::max(col0, col1), std::max(row0, row1)))
                .intersected(m_image.rect());
    }
    if (!r.isEmpty())
        requestRepaint(r);
}

void ScanPicture::redraw()
{
    QRect r;
    {
        std::lock_guard g(m_mutex);
        r = m_image.rect();
    }
    requestRepaint(r);
}

int ScanPicture::liveFront() const
{
    std::lock_guard g(m_mutex);
    return m_liveFront;
}

void ScanPicture::setLiveFront(int column)
{
    std::lock_guard g(m_mutex);
    m_liveFront = column;
}

QImage ScanPicture::snapshot() const
{
    std::lock_guard g(m_mutex);
    return m_image.copy();
}

void ScanPicture::setRepaintCallback(std::function<void(const QRect &)> cb)
{
    std::lock_guard g(m_mutex);
    m_repaint = std::move(cb);
}

namespace {
std::mutex g_attachedMutex;
std::vector<std::pair<const PointSet *, SmartPtr<ScanPicture>>> g_attached;
} // namespace

void ScanPicture::attach(const PointSet *set, ScanPicture *picture)
{
    if (!set || !picture)
        return;
    std::lock_guard g(g_attachedMutex);
    for (const auto &[s, p] : g_attached)
        if (s == set && p.get() == picture)
            return;
    g_attached.emplace_back(set, picture);
}

void ScanPicture::detach(const PointSet *set, ScanPicture *picture)
{
    std::lock_guard g(g_attachedMutex);
    std::erase_if(g_attached, [&](const auto &e) { return e.first == set && e.second.get() == picture; });
}

std::vector<SmartPtr<ScanPicture>> ScanPicture::picturesOf(const PointSet *set)
{
    std::vector<SmartPtr<ScanPicture>> out;
    std::lock_guard g(g_attachedMutex);
    for (const auto &[s, p] : g_attached)
        if (s == set)
            out.push_back(p);
    return out;
}

void ScanPicture::requestRepaint(const QRect &r)
{
    std::function<void(const QRect &)> cb;
    {
        std::lock_guard g(m_mutex);
        cb = m_repaint;
    }
    if (cb)
        cb(r);
}

} // namespace Zyv4m8p0i23502t0
