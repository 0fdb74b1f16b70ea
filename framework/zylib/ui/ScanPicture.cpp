#include <zylib/ui/ScanPicture.h>

#include <zylib/scan/PointSet.h>
#include <zylib/scan/PtSelection.h>
#include <zylib/ui/View2dGeometry.h>

#include <QPainter>

#include <algorithm>
#include <utility>
#include <cstring>
#include <thread>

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
        // one detach for the column, not one per row
        uchar *bits = m_image.bits();
        const qsizetype stride = m_image.bytesPerLine();
        uchar *at = bits + qsizetype(col) * qsizetype(sizeof(QRgb));
        for (int r = 0; r < rows; ++r, at += stride) {
            QRgb c = 0xFF000000;
            if (!d || d[r] > 0) {
                const std::uint8_t v = in ? map.grey(in[r]) : 255;
                c = qRgb(v, v, v);
            }
            *reinterpret_cast<QRgb *>(at) = c;
        }
    }
}

void ScanPicture::blankColumns(int first, int count)
{
    std::lock_guard g(m_mutex);
    const int w = m_image.width();
    const int a = std::clamp(first, 0, w), b = std::clamp(first + std::max(count, 0), 0, w);
    if (a >= b)
        return;
    uchar *bits = m_image.bits();
    const qsizetype stride = m_image.bytesPerLine();
    for (int r = 0; r < m_image.height(); ++r) {
        QRgb *line = reinterpret_cast<QRgb *>(bits + qsizetype(r) * stride);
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

QImage ScanPicture::takeImage()
{
    std::lock_guard g(m_mutex);
    return std::exchange(m_image, QImage());
}

void ScanPicture::setImage(const QImage &image)
{
    {
        std::lock_guard g(m_mutex);
        m_image = image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
    }
    redraw();
}

void ScanPicture::addSelection(const SmartPtr<PtSelectionBase> &selection)
{
    if (!selection)
        return;
    {
        std::lock_guard g(m_mutex);
        for (const SmartPtr<PtSelectionBase> &s : m_selections)
            if (s.get() == selection.get())
                return;
        m_selections.push_back(selection);
    }
    redraw();
}

bool ScanPicture::removeSelection(const PtSelectionBase *selection)
{
    size_t removed;
    {
        std::lock_guard g(m_mutex);
        removed = std::erase_if(m_selections, [&](const SmartPtr<PtSelectionBase> &s) { return s.get() == selection; });
    }
    if (removed)
        redraw();
    return removed > 0;
}

std::vector<SmartPtr<PtSelectionBase>> ScanPicture::selections() const
{
    std::lock_guard g(m_mutex);
    return m_selections;
}

void ScanPicture::draw(QPainter &painter, const View2dGeometry &geometry, const QRect &clientRect) const
{
    std::lock_guard g(m_mutex);
    if (m_image.isNull())
        return;
    const QRect cells = geometry.imageRectOfClient(clientRect).intersected(m_image.rect());
    if (cells.isEmpty())
        return;
    const QPoint scroll = geometry.scrollPosition();
    const QTransform toClient =
        geometry.imageToCanvas() * QTransform::fromTranslate(-scroll.x(), -scroll.y());
    painter.save();
    painter.setClipRect(clientRect);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setTransform(toClient, true);
    // Only the cells in the rectangle; the raster engine samples the source
    // per window pixel, so a frame far below 100 % reads a window's worth.
    painter.drawImage(QRectF(cells), m_image, QRectF(cells));
    painter.restore();
    if (m_selections.empty())
        return;

    const int cols = m_image.width(), rows = m_image.height();
    std::vector<QRect> extents;
    for (const SmartPtr<PtSelectionBase> &s : m_selections) {
        const GridExtent e = s->extentIn(cols, rows);
        extents.push_back(e.isEmpty() ? QRect() : QRect(QPoint(e.minCol, e.minRow), QPoint(e.maxCol, e.maxRow)));
    }
    const QRgb tint = qPremultiply(SelectionTint);
    auto selected = [&](int c, int r) {
        for (size_t i = 0; i < m_selections.size(); ++i)
            if (extents[i].contains(c, r) && m_selections[i]->isInside(c, r))
                return true;
        return false;
    };
    painter.save();
    painter.setClipRect(clientRect);
    if (geometry.zoomFactor() >= 1.0) {
        // A cell covers one window pixel or more: one overlay pixel a cell,
        // tinted row by row over the selected ranges.
        QImage overlay(cells.size(), QImage::Format_ARGB32_Premultiplied);
        overlay.fill(Qt::transparent);
        bool any = false;
        std::vector<std::pair<int, int>> ranges;
        for (int r = cells.top(); r <= cells.bottom(); ++r) {
            QRgb *line = reinterpret_cast<QRgb *>(overlay.scanLine(r - cells.top()));
            for (size_t i = 0; i < m_selections.size(); ++i) {
                const QRect &e = extents[i];
                if (e.isNull() || r < e.top() || r > e.bottom())
                    continue;
                ranges.clear();
                m_selections[i]->rowRanges(r, std::max(cells.left(), e.left()), std::min(cells.right(), e.right()),
                                           ranges);
                for (const auto &[a, b] : ranges) {
                    std::fill(line + (a - cells.left()), line + (b - cells.left() + 1), tint);
                    any = true;
                }
            }
        }
        if (any) {
            painter.setTransform(toClient, true);
            painter.drawImage(QRectF(cells), overlay);
        }
    } else {
        // Several cells share a window pixel: one overlay pixel a window pixel.
        const QRect area =
            clientRect.intersected(geometry.clientRectOfImage(QRectF(m_image.rect()))).intersected(clientRect);
        if (!area.isEmpty()) {
            QImage overlay(area.size(), QImage::Format_ARGB32_Premultiplied);
            overlay.fill(Qt::transparent);
            bool any = false;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                QRgb *line = reinterpret_cast<QRgb *>(overlay.scanLine(y - area.top()));
                for (int x = area.left(); x <= area.right(); ++x) {
                    const QPoint cell = geometry.clientToImage(QPoint(x, y));
                    if (selected(cell.x(), cell.y())) {
                        line[x - area.left()] = tint;
                        any = true;
                    }
                }
            }
            if (any)
                painter.drawImage(area.topLeft(), overlay);
        }
    }
    painter.restore();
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

namespace {

// Runs fn(begin, end) over [0, count) in slices on every core.
template <typename Fn>
void parallelSlices(int count, int minSlice, Fn fn)
{
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    const int slices = std::clamp(count / std::max(minSlice, 1), 1, cores);
    if (slices == 1) {
        fn(0, count);
        return;
    }
    std::vector<std::thread> threads;
    for (int i = 1; i < slices; ++i)
        threads.emplace_back([&, i] { fn(int(std::int64_t(count) * i / slices), int(std::int64_t(count) * (i + 1) / slices)); });
    fn(0, int(std::int64_t(count) / slices));
    for (std::thread &t : threads)
        t.join();
}

constexpr double ContrastCut[AutoContrastBitmapPainter::MaxContrastLevel + 1] = {0, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2};
constexpr int ColumnBlock = 16;

} // namespace

void AutoContrastBitmapPainter::contrastRange(const std::vector<std::uint64_t> &histogram, int level, std::uint16_t &lo,
                                              std::uint16_t &hi)
{
    std::uint64_t total = 0;
    for (std::uint64_t n : histogram)
        total += n;
    lo = hi = 0;
    if (!total)
        return;
    const double cutFraction = ContrastCut[std::clamp(level, 0, MaxContrastLevel)];
    const std::uint64_t cut = std::uint64_t(double(total) * cutFraction);
    const int bins = int(histogram.size());
    std::uint64_t sum = 0;
    int l = 0;
    for (; l < bins; ++l) {
        sum += histogram[size_t(l)];
        if (sum > cut)
            break;
    }
    sum = 0;
    int h = bins - 1;
    for (; h > 0; --h) {
        sum += histogram[size_t(h)];
        if (sum > cut)
            break;
    }
    lo = std::uint16_t(std::clamp(l, 0, 0xFFFF));
    hi = std::uint16_t(std::clamp(std::max(h, l), 0, 0xFFFF));
}

QImage AutoContrastBitmapPainter::paintImage(const PointSet &set, int contrastLevel)
{
    const int cols = set.sizeCols(), rows = set.sizeRows();
    if (cols <= 0 || rows <= 0)
        return {};
    QImage img(cols, rows, QImage::Format_RGB32);
    paintInto(img, set, contrastLevel);
    return img;
}

int AutoContrastBitmapPainter::paintBitmap(ScanPicture &bitmap, const PointSet &set, int contrastLevel)
{
    const int cols = set.sizeCols(), rows = set.sizeRows();
    if (cols <= 0 || rows <= 0)
        return 26;
    // Painted again in the picture's own memory: a new picture of a large
    // scan costs more in fresh pages than in painting.
    QImage img = bitmap.takeImage();
    if (img.size() != QSize(cols, rows) || img.format() != QImage::Format_RGB32)
        img = QImage(cols, rows, QImage::Format_RGB32);
    paintInto(img, set, contrastLevel);
    bitmap.setImage(img);
    return 0;
}

void AutoContrastBitmapPainter::paintInto(QImage &img, const PointSet &set, int contrastLevel)
{
    const int cols = set.sizeCols(), rows = set.sizeRows();
    uchar *bits = img.bits();
    const qsizetype stride = img.bytesPerLine();
    const bool coloured = set.hasField(FieldColor);
    const bool grey = !coloured && set.hasField(FieldIntensity);

    // Every cell, in blocks of columns row by row, so both the column-wise
    // point data and the row-wise image are read and written in runs; a
    // whole column's measured rows are found at once. `colour`(c, r) gives
    // a measured cell's colour; the others are black.
    auto paintCells = [&](auto colour) {
        parallelSlices(cols, 64, [&](int c0, int c1) {
            std::vector<std::uint8_t> measured(std::size_t(ColumnBlock) * std::size_t(rows));
            for (int b = c0; b < c1; b += ColumnBlock) {
                const int be = std::min(b + ColumnBlock, c1);
                for (int c = b; c < be; ++c)
                    set.measuredRows(c, measured.data() + std::size_t(c - b) * std::size_t(rows));
                for (int r = 0; r < rows; ++r) {
                    QRgb *line = reinterpret_cast<QRgb *>(bits + stride * r);
                    for (int c = b; c < be; ++c)
                        line[c] = measured[std::size_t(c - b) * std::size_t(rows) + std::size_t(r)] ? colour(c, r)
                                                                                                  : QRgb(0xFF000000);
                }
            }
        });
    };
    if (coloured) {
        paintCells([&](int c, int r) {
            const std::uint8_t *rgb = set.color(std::uint32_t(c)) + 3 * std::size_t(r);
            return qRgb(rgb[0], rgb[1], rgb[2]);
        });
        return;
    }
    if (!grey) {
        paintCells([](int, int) { return QRgb(0xFF000000); });
        return;
    }

    // The reflectance histogram of the measured points, a part per core.
    std::mutex merge;
    std::vector<std::uint64_t> histogram(65536, 0);
    parallelSlices(cols, 64, [&](int c0, int c1) {
        std::vector<std::uint64_t> part(65536, 0);
        std::vector<std::uint8_t> measured(static_cast<std::size_t>(rows));
        for (int c = c0; c < c1; ++c) {
            set.measuredRows(c, measured.data());
            const std::uint16_t *v = set.intensity(std::uint32_t(c));
            for (int r = 0; r < rows; ++r)
                part[v[r]] += measured[std::size_t(r)];
        }
        std::lock_guard g(merge);
        for (size_t i = 0; i < part.size(); ++i)
            histogram[i] += part[i];
    });
    std::uint16_t lo, hi;
    contrastRange(histogram, contrastLevel, lo, hi);
    // The grey of every reflectance, worked out once.
    std::vector<QRgb> greyOf(65536);
    const int span = hi > lo ? hi - lo : 1;
    for (int v = 0; v < 65536; ++v) {
        const int g = hi > lo ? std::clamp((v - int(lo)) * 255 / span, 0, 255) : 255;
        greyOf[std::size_t(v)] = qRgb(g, g, g);
    }
    paintCells([&](int c, int r) { return greyOf[set.intensity(std::uint32_t(c))[r]]; });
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
