#include <zylib/ui/ScanPicture.h>

#include <zylib/scan/PointSet.h>
#include <zylib/scan/PtSelection.h>
#include <zylib/ui/View2dGeometry.h>

#include <QPainter>

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>
#include <cstring>
#include <thread>
#include <atomic>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
        ++m_contentRevision;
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
        makeColoured();
        ++m_contentRevision;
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

void ScanPicture::drawColumns(const PointSet &set, int first, int count, const MapColor &map)
{
    std::lock_guard g(m_mutex);
    const int a = std::max(first, 0);
    const int b = std::min({first + std::max(count, 0), m_image.width(), set.sizeCols()});
    if (a >= b)
        return;
    makeColoured();
    ++m_contentRevision;
    const int rows = std::min(m_image.height(), set.sizeRows());
    std::vector<const std::int32_t *> d(std::size_t(b - a));
    std::vector<const std::uint16_t *> in(std::size_t(b - a));
    for (int c = a; c < b; ++c) {
        d[std::size_t(c - a)] = set.distance(std::uint32_t(c));
        in[std::size_t(c - a)] = set.intensity(std::uint32_t(c));
    }
    uchar *bits = m_image.bits();
    const qsizetype stride = m_image.bytesPerLine();
    for (int r = 0; r < rows; ++r) {
        QRgb *line = reinterpret_cast<QRgb *>(bits + qsizetype(r) * stride) + a;
        for (int k = 0; k < b - a; ++k) {
            // as drawColumn: no measurement is black
            QRgb c = 0xFF000000;
            if (!d[std::size_t(k)] || d[std::size_t(k)][r] > 0) {
                const std::uint8_t v = in[std::size_t(k)] ? map.grey(in[std::size_t(k)][r]) : 255;
                c = qRgb(v, v, v);
            }
            line[k] = c;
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
    makeColoured();
    ++m_contentRevision;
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
    makeColoured();
    ++m_contentRevision;
    for (int r = 0; r < m_image.height(); ++r) {
        QRgb *line = reinterpret_cast<QRgb *>(m_image.scanLine(r));
        std::memmove(line + to, line + from, size_t(count) * sizeof(QRgb));
    }
}

void ScanPicture::makeColoured()
{
    if (m_image.format() != QImage::Format_RGB32)
        m_image.convertTo(QImage::Format_RGB32);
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
    ++m_contentRevision;
    return std::exchange(m_image, QImage());
}

void ScanPicture::setImage(const QImage &image)
{
    {
        std::lock_guard g(m_mutex);
        m_image = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_Grayscale8
                      ? image
                      : image.convertToFormat(QImage::Format_RGB32);
        ++m_contentRevision;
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
        m_maskStale = true;
        ++m_overlayRevision;
    }
    redraw();
}

bool ScanPicture::removeSelection(const PtSelectionBase *selection)
{
    size_t removed;
    {
        std::lock_guard g(m_mutex);
        removed = std::erase_if(m_selections, [&](const SmartPtr<PtSelectionBase> &s) { return s.get() == selection; });
        m_maskStale = true;
        ++m_overlayRevision;
        if (m_selections.empty())
            std::vector<std::uint64_t>().swap(m_mask);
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

#if defined(__SSE2__)
// 16 runs of 16 bytes `from` apart (a tile's columns) become 16 runs `to`
// apart (the picture's rows): four rounds of interleaving bytes of the
// first eight runs with the last eight.
inline void transpose16(const std::uint8_t *from, std::size_t fromStride, std::uint8_t *to, qsizetype toStride)
{
    __m128i a[16], b[16];
    for (int k = 0; k < 16; ++k)
        a[k] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + std::size_t(k) * fromStride));
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 8; ++i) {
            b[2 * i] = _mm_unpacklo_epi8(a[i], a[i + 8]);
            b[2 * i + 1] = _mm_unpackhi_epi8(a[i], a[i + 8]);
        }
        std::copy(std::begin(b), std::end(b), std::begin(a));
    }
    for (int r = 0; r < 16; ++r)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + qsizetype(r) * toStride), a[r]);
}

// The contrast stretch of 16 reflectances at a time, exactly as the table
// of greys has it: min((max(v - lo, 0) * 255) / span, 255), 0 where the
// cell has no point. Every value below 2^24 is exact in a float; the
// quotient from the reciprocal is off by at most one, and put right.
class GreyStretch {
public:
    GreyStretch(int lo, int span)
        : m_lo(_mm_set1_epi32(lo)), m_span(_mm_set1_ps(float(span))), m_inverse(_mm_set1_ps(1.0f / float(span))),
          m_most(_mm_set1_ps(255.0f * float(span)))
    {
    }
    void operator()(const std::uint16_t *v, const std::uint8_t *measured, std::uint8_t *out) const
    {
        const __m128i none = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(measured)),
                                            _mm_setzero_si128());
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_andnot_si128(none, grey(v)));
    }
    // The same with the cells measured where their distance is above 0,
    // read straight from the distances.
    void byDistance(const std::uint16_t *v, const std::int32_t *d, std::uint8_t *out) const
    {
        const __m128i zero = _mm_setzero_si128();
        __m128i m[4];
        for (int k = 0; k < 4; ++k)
            m[k] = _mm_cmpgt_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(d + 4 * k)), zero);
        const __m128i measured = _mm_packs_epi16(_mm_packs_epi32(m[0], m[1]), _mm_packs_epi32(m[2], m[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_and_si128(measured, grey(v)));
    }

private:
    __m128i grey(const std::uint16_t *v) const
    {
        const __m128i zero = _mm_setzero_si128();
        const __m128 one = _mm_set1_ps(1.0f), levels = _mm_set1_ps(255.0f);
        __m128i q[4];
        for (int half = 0; half < 2; ++half) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(v + 8 * half));
            for (int part = 0; part < 2; ++part) {
                const __m128i w = part ? _mm_unpackhi_epi16(x, zero) : _mm_unpacklo_epi16(x, zero);
                __m128 n = _mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(w, m_lo)), levels);
                n = _mm_min_ps(_mm_max_ps(n, _mm_setzero_ps()), m_most);
                __m128 g = _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_mul_ps(n, m_inverse)));
                g = _mm_sub_ps(g, _mm_and_ps(_mm_cmpgt_ps(_mm_mul_ps(g, m_span), n), one));
                g = _mm_add_ps(g, _mm_and_ps(_mm_cmple_ps(_mm_mul_ps(_mm_add_ps(g, one), m_span), n), one));
                q[2 * half + part] = _mm_cvttps_epi32(g);
            }
        }
        return _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3]));
    }

    __m128i m_lo;
    __m128 m_span, m_inverse, m_most;
};
#endif

// Runs fn(claim) once on every core; claim(begin, end) hands out the next
// chunk of [0, count) until none is left. On a busy machine the threads
// that run take over the chunks of those held back, so a pass does not
// wait for a slice whose thread lost its processor.
template <typename Fn>
void parallelClaims(int count, int chunk, Fn fn)
{
    chunk = std::max(chunk, 1);
    const int chunks = count > 0 ? (count - 1) / chunk + 1 : 0;
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    const int workers = std::clamp(chunks, 1, cores);
    std::atomic<int> next{0};
    auto claim = [&](int &begin, int &end) {
        const int k = next.fetch_add(1, std::memory_order_relaxed);
        if (k >= chunks)
            return false;
        begin = k * chunk;
        end = std::min(count, begin + chunk);
        return true;
    };
    std::vector<std::thread> threads;
    for (int i = 1; i < workers; ++i)
        threads.emplace_back([&] { fn(claim); });
    fn(claim);
    for (std::thread &t : threads)
        t.join();
}

// The selection tint over an opaque pixel (source over, the premultiplied
// tint's rounding as the raster engine's).
struct Tint {
    QRgb premultiplied = qPremultiply(ScanPicture::SelectionTint);
    std::uint32_t keep = 255 - qAlpha(ScanPicture::SelectionTint);
    QRgb over(QRgb p) const
    {
        auto mul = [&](std::uint32_t c) {
            const std::uint32_t t = c * keep;
            return (t + (t >> 8) + 0x80) >> 8;
        };
        return qRgba(qRed(premultiplied) + int(mul(std::uint32_t(qRed(p)))),
                     qGreen(premultiplied) + int(mul(std::uint32_t(qGreen(p)))),
                     qBlue(premultiplied) + int(mul(std::uint32_t(qBlue(p)))), 255);
    }
};

// Window rows are composed in bands this high and copied out one band at a
// time, so a band is still in the cache when the painter copies it.
constexpr int BandRows = 32;

} // namespace

namespace {
// Sets bits first..last (both included) of a row of mask words.
void setMaskBits(std::uint64_t *words, int first, int last)
{
    const int w0 = first >> 6, w1 = last >> 6;
    const std::uint64_t head = ~std::uint64_t(0) << (first & 63);
    const std::uint64_t tail = ~std::uint64_t(0) >> (63 - (last & 63));
    if (w0 == w1) {
        words[w0] |= head & tail;
        return;
    }
    words[w0] |= head;
    for (int w = w0 + 1; w < w1; ++w)
        words[w] = ~std::uint64_t(0);
    words[w1] |= tail;
}
} // namespace

void ScanPicture::updateSelectionMask() const
{
    std::uint64_t revision = 0;
    for (const SmartPtr<PtSelectionBase> &s : m_selections)
        revision += s->revision();
    if (!m_maskStale && revision == m_maskRevision && m_maskGrid == m_image.size())
        return;
    m_maskStale = false;
    m_maskRevision = revision;
    m_maskGrid = m_image.size();
    ++m_overlayRevision;
    m_mask.clear();
    m_maskCells = QRect();
    const int cols = m_image.width(), rows = m_image.height();
    std::vector<QRect> extents;
    QRect all;
    for (const SmartPtr<PtSelectionBase> &s : m_selections) {
        const GridExtent e = s->extentIn(cols, rows);
        extents.push_back(e.isEmpty() ? QRect() : QRect(QPoint(e.minCol, e.minRow), QPoint(e.maxCol, e.maxRow)));
        all |= extents.back();
    }
    all &= m_image.rect();
    if (all.isEmpty())
        return;
    m_maskWords = (all.width() + 63) / 64;
    m_mask.assign(std::size_t(m_maskWords) * std::size_t(all.height()), 0);
    // A cell counts when it lies in a selection's extent and inside it; the
    // selections hand over whole row ranges (a polygon knows them per row).
    parallelSlices(all.height(), 64, [&](int j0, int j1) {
        std::vector<std::pair<int, int>> ranges;
        for (int j = j0; j < j1; ++j) {
            const int r = all.top() + j;
            std::uint64_t *words = m_mask.data() + std::size_t(j) * std::size_t(m_maskWords);
            for (std::size_t i = 0; i < m_selections.size(); ++i) {
                const QRect e = extents[i].intersected(all);
                if (e.isEmpty() || r < e.top() || r > e.bottom())
                    continue;
                ranges.clear();
                m_selections[i]->rowRanges(r, e.left(), e.right(), ranges);
                for (const auto &[a, b] : ranges)
                    setMaskBits(words, a - all.left(), b - all.left());
            }
        }
    });
    m_maskCells = all;
}

ScanPicture::CellMap ScanPicture::cellMap(const View2dGeometry &geometry, const QRect &clientRect) const
{
    // Every window pixel shows the cell under its middle (clientToImage, as
    // the mouse addresses it). The turns are quarter turns, so along a
    // window row one image coordinate runs (the column; turned once or three
    // times, the row) and the other stays: two tables give every pixel's cell
    // and the cost follows the window, not the picture.
    CellMap map;
    map.area = clientRect.intersected(geometry.clientRectOfImage(QRectF(m_image.rect())));
    if (map.area.isEmpty())
        return map;
    map.turned = geometry.orientation() % 2 != 0;
    map.alongX.resize(std::size_t(map.area.width()));
    map.alongY.resize(std::size_t(map.area.height()));
    for (int i = 0; i < map.area.width(); ++i) {
        const QPoint cell = geometry.clientToImage(QPoint(map.area.left() + i, map.area.top()));
        map.alongX[std::size_t(i)] = map.turned ? cell.y() : cell.x();
    }
    for (int j = 0; j < map.area.height(); ++j) {
        const QPoint cell = geometry.clientToImage(QPoint(map.area.left(), map.area.top() + j));
        map.alongY[std::size_t(j)] = map.turned ? cell.x() : cell.y();
    }
    return map;
}

ScanPicture::CellMap ScanPicture::cellMap(const QPoint &topLeft, double factor, const QRect &clientRect) const
{
    // The cell under each pixel's middle, one factor for both directions.
    CellMap map;
    if (!(factor > 0) || !std::isfinite(factor))
        return map;
    const QRectF shown(QPointF(topLeft), QSizeF(m_image.width() * factor, m_image.height() * factor));
    map.area = clientRect.intersected(shown.toAlignedRect());
    if (map.area.isEmpty())
        return map;
    auto cellOf = [&](int client, int origin) {
        return int(std::clamp(std::floor((client + 0.5 - origin) / factor), -1.0, double(INT_MAX)));
    };
    map.alongX.resize(std::size_t(map.area.width()));
    map.alongY.resize(std::size_t(map.area.height()));
    for (int i = 0; i < map.area.width(); ++i)
        map.alongX[std::size_t(i)] = cellOf(map.area.left() + i, topLeft.x());
    for (int j = 0; j < map.area.height(); ++j)
        map.alongY[std::size_t(j)] = cellOf(map.area.top() + j, topLeft.y());
    return map;
}

void ScanPicture::compose(const CellMap &map, const BandSink &sink) const
{
    if (map.area.isEmpty())
        return;
    const QRect &area = map.area;
    const bool turned = map.turned;
    const std::vector<int> &alongX = map.alongX, &alongY = map.alongY;
    const int cols = m_image.width(), rows = m_image.height();
    // Window pixels at the picture's edge whose middle falls outside it keep
    // the background; the tables run one way, so the rest is one block.
    auto inside = [](const std::vector<int> &v, int limit, int &first, int &end) {
        first = 0;
        end = int(v.size());
        while (first < end && (v[std::size_t(first)] < 0 || v[std::size_t(first)] >= limit))
            ++first;
        while (end > first && (v[std::size_t(end - 1)] < 0 || v[std::size_t(end - 1)] >= limit))
            --end;
    };
    int x0, x1, y0, y1;
    inside(alongX, turned ? rows : cols, x0, x1);
    inside(alongY, turned ? cols : rows, y0, y1);
    if (x0 >= x1 || y0 >= y1)
        return;
    const int width = x1 - x0;
    const int *xs = alongX.data() + x0;
    const bool masked = !m_selections.empty() && !m_mask.empty();
    // The mask coordinate of each pixel along the row (-1: outside the
    // mask), and the range of the other coordinate the mask covers.
    std::vector<int> maskAlong;
    int maskFrom = 0, maskTo = -1;
    if (masked) {
        const int first = turned ? m_maskCells.top() : m_maskCells.left();
        const int size = turned ? m_maskCells.height() : m_maskCells.width();
        maskAlong.resize(std::size_t(width));
        for (int i = 0; i < width; ++i)
            maskAlong[std::size_t(i)] = xs[i] >= first && xs[i] < first + size ? xs[i] - first : -1;
        maskFrom = turned ? m_maskCells.left() : m_maskCells.top();
        maskTo = turned ? m_maskCells.right() : m_maskCells.bottom();
    }
    const bool grey = m_image.format() == QImage::Format_Grayscale8;
    // Along x one column after the other: a row of the window is a run of
    // a picture row.
    const bool unitRun = !turned && xs[width - 1] - xs[0] == width - 1;
    const Tint tint;
    // a grey pixel's tinted colour by its grey
    QRgb tintedGrey[256];
    if (grey && masked)
        for (int v = 0; v < 256; ++v)
            tintedGrey[v] = tint.over(0xFF000000u | 0x010101u * std::uint32_t(v));
    auto tinted = [&](QRgb p) { return grey ? tintedGrey[p & 0xFF] : tint.over(p); };
    if (m_band.width() != width || m_band.height() < BandRows)
        m_band = QImage(width, BandRows, QImage::Format_RGB32);
    const uchar *bits = m_image.constBits();
    const qsizetype stride = m_image.bytesPerLine();
    const std::size_t maskWords = std::size_t(m_maskWords);

    // Window row j: unturned it runs along picture row alongY[j], turned
    // down picture column alongY[j]; step is the distance of neighbouring
    // cells along the run.
    auto composeRow = [&](int j, QRgb *out) {
        const int along = alongY[std::size_t(j)];
        if (grey && unitRun) {
            const uchar *run = bits + qsizetype(along) * stride + xs[0];
            for (int i = 0; i < width; ++i)
                out[i] = 0xFF000000u | 0x010101u * run[i];
        } else if (grey) {
            const uchar *run = turned ? bits + along : bits + qsizetype(along) * stride;
            const qsizetype step = turned ? stride : 1;
            for (int i = 0; i < width; ++i)
                out[i] = 0xFF000000u | 0x010101u * run[qsizetype(xs[i]) * step];
        } else if (unitRun) {
            std::memcpy(out, reinterpret_cast<const QRgb *>(bits + qsizetype(along) * stride) + xs[0],
                        std::size_t(width) * sizeof(QRgb));
        } else {
            const QRgb *run = turned ? reinterpret_cast<const QRgb *>(bits) + along
                                     : reinterpret_cast<const QRgb *>(bits + qsizetype(along) * stride);
            const qsizetype step = turned ? stride / qsizetype(sizeof(QRgb)) : 1;
            for (int i = 0; i < width; ++i)
                out[i] = run[qsizetype(xs[i]) * step];
        }
        if (along < maskFrom || along > maskTo)
            return;
        const int other = along - maskFrom;
        if (!turned) {
            const std::uint64_t *words = m_mask.data() + std::size_t(other) * maskWords;
            for (int i = 0; i < width; ++i) {
                const int k = maskAlong[std::size_t(i)];
                if (k >= 0 && (words[k >> 6] >> (k & 63)) & 1)
                    out[i] = tinted(out[i]);
            }
        } else {
            const std::uint64_t *column = m_mask.data() + (other >> 6);
            const int shift = other & 63;
            for (int i = 0; i < width; ++i) {
                const int k = maskAlong[std::size_t(i)];
                if (k >= 0 && (column[std::size_t(k) * maskWords] >> shift) & 1)
                    out[i] = tinted(out[i]);
            }
        }
    };

    for (int bandTop = y0; bandTop < y1; bandTop += BandRows) {
        const int n = std::min(BandRows, y1 - bandTop);
        for (int k = 0; k < n; ++k) {
            const int j = bandTop + k;
            QRgb *out = reinterpret_cast<QRgb *>(m_band.scanLine(k));
            // zoomed in, window rows repeat a picture row
            if (k > 0 && alongY[std::size_t(j)] == alongY[std::size_t(j - 1)])
                std::memcpy(out, m_band.constScanLine(k - 1), std::size_t(width) * sizeof(QRgb));
            else
                composeRow(j, out);
        }
        sink(QPoint(area.left() + x0, area.top() + bandTop), m_band, n);
    }
}

namespace {
// Fills what of `rect` lies outside `covered` (the picture's pixels): the
// window is written once, not cleared first and painted over.
void fillAround(QPainter &painter, const QRect &rect, const QRect &covered, const QColor &background)
{
    if (!background.isValid())
        return;
    const QRect c = covered.intersected(rect);
    if (c.isEmpty()) {
        painter.fillRect(rect, background);
        return;
    }
    const QRect parts[] = {
        QRect(QPoint(rect.left(), rect.top()), QPoint(rect.right(), c.top() - 1)),
        QRect(QPoint(rect.left(), c.bottom() + 1), QPoint(rect.right(), rect.bottom())),
        QRect(QPoint(rect.left(), c.top()), QPoint(c.left() - 1, c.bottom())),
        QRect(QPoint(c.right() + 1, c.top()), QPoint(rect.right(), c.bottom())),
    };
    for (const QRect &part : parts)
        if (part.isValid())
            painter.fillRect(part, background);
}
} // namespace

void ScanPicture::draw(QPainter &painter, const View2dGeometry &geometry, const QRect &clientRect,
                       const QColor &background) const
{
    std::lock_guard g(m_mutex);
    QRect covered;
    if (!m_image.isNull())
        covered = drawLocked(painter, geometry, clientRect);
    fillAround(painter, clientRect, covered, background);
}

QRect ScanPicture::drawLocked(QPainter &painter, const View2dGeometry &geometry, const QRect &clientRect) const
{
    if (!m_selections.empty())
        updateSelectionMask();
    QRect covered;
    auto toPainter = [&](const QPoint &at, const QImage &band, int rows) {
        painter.drawImage(at, band, QRect(0, 0, band.width(), rows));
        covered |= QRect(at, QSize(band.width(), rows));
    };
    // Zoomed out far, neighbouring window pixels lie far apart in the
    // picture and each costs a memory line: the whole zoomed picture (what
    // a window shows at every scroll position) is kept while the zoom, the
    // turn, the picture and its selections stay, and a scroll copies from it.
    // (the scroll range ends at the last whole pixel; a pixel more on each
    // side takes the part of a cell beyond it)
    const QSize canvas = geometry.totalSize() + QSize(1, 1);
    if (geometry.zoomFactor() >= 1.0 || std::int64_t(canvas.width()) * canvas.height() > CanvasPixelsKept) {
        compose(cellMap(geometry, clientRect), toPainter);
        return covered;
    }
    const CanvasKey key{geometry.zoomPercent(), geometry.orientation(), m_image.size(), m_contentRevision,
                        m_overlayRevision};
    if (m_canvas.isNull() || !(key == m_canvasKey)) {
        View2dGeometry whole = geometry;
        whole.setClientSize(canvas);
        whole.scrollTo(QPoint(0, 0));
        m_canvas = QImage(canvas, QImage::Format_RGB32);
        m_canvasShown = QRect();
        compose(cellMap(whole, QRect(QPoint(0, 0), canvas)), [&](const QPoint &at, const QImage &band, int rows) {
            for (int k = 0; k < rows; ++k)
                std::memcpy(m_canvas.scanLine(at.y() + k) + qsizetype(at.x()) * qsizetype(sizeof(QRgb)),
                            band.constScanLine(k), std::size_t(band.width()) * sizeof(QRgb));
            m_canvasShown |= QRect(at, QSize(band.width(), rows));
        });
        m_canvasKey = key;
    }
    const QPoint scroll = geometry.scrollPosition();
    const QRect shown = clientRect.intersected(m_canvasShown.translated(-scroll));
    if (!shown.isEmpty())
        painter.drawImage(shown.topLeft(), m_canvas, shown.translated(scroll));
    return shown;
}

void ScanPicture::drawFitted(QPainter &painter, const QRect &target, const QRect &clientRect, bool smooth,
                             const QColor &background) const
{
    std::lock_guard g(m_mutex);
    if (m_image.isNull() || target.isEmpty()) {
        fillAround(painter, clientRect, QRect(), background);
        return;
    }
    if (smooth) {
        // the picture's own pixels, read in place: no copy of the picture
        fillAround(painter, clientRect, target, background);
        painter.save();
        painter.setClipRect(clientRect, Qt::IntersectClip);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, m_image);
        painter.restore();
        return;
    }
    if (!m_selections.empty())
        updateSelectionMask();
    QRect covered;
    compose(cellMap(target.topLeft(), double(target.width()) / m_image.width(), clientRect),
            [&](const QPoint &at, const QImage &band, int rows) {
                painter.drawImage(at, band, QRect(0, 0, band.width(), rows));
                covered |= QRect(at, QSize(band.width(), rows));
            });
    fillAround(painter, clientRect, covered, background);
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

constexpr double ContrastCut[AutoContrastBitmapPainter::MaxContrastLevel + 1] = {0, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2};
constexpr int ColumnBlock = 16;
// A grey picture is painted in tiles a cache line wide; a tile's columns
// lie a line apart more than a power of two, so reading a tile's row does
// not crowd a few cache sets.
constexpr int GreyTileCols = 64, GreyTileRows = 1024;
constexpr std::size_t GreyTileStride = GreyTileRows + 64;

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

QImage::Format AutoContrastBitmapPainter::pictureFormat(const PointSet &set)
{
    return set.hasField(FieldColor) ? QImage::Format_RGB32 : QImage::Format_Grayscale8;
}

QImage AutoContrastBitmapPainter::paintImage(const PointSet &set, int contrastLevel)
{
    const int cols = set.sizeCols(), rows = set.sizeRows();
    if (cols <= 0 || rows <= 0)
        return {};
    QImage img(cols, rows, pictureFormat(set));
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
    // The histogram counted for the last painting serves while the points
    // stay as they were (another contrast level, other view settings).
    std::vector<std::uint64_t> histogram;
    {
        std::lock_guard g(bitmap.m_mutex);
        if (bitmap.m_histogramSet == &set && bitmap.m_histogramRevision == set.revision())
            histogram.swap(bitmap.m_histogram);
    }
    const std::uint64_t revision = set.revision();
    if (img.size() != QSize(cols, rows) || img.format() != pictureFormat(set))
        img = QImage(cols, rows, pictureFormat(set));
    paintInto(img, set, contrastLevel, &histogram);
    bitmap.setImage(img);
    std::lock_guard g(bitmap.m_mutex);
    bitmap.m_histogram.swap(histogram);
    bitmap.m_histogramSet = &set;
    bitmap.m_histogramRevision = revision;
    return 0;
}

void AutoContrastBitmapPainter::paintInto(QImage &img, const PointSet &set, int contrastLevel,
                                          std::vector<std::uint64_t> *histogram)
{
    const int cols = set.sizeCols(), rows = set.sizeRows();
    if (img.size() != QSize(cols, rows) || img.format() != pictureFormat(set))
        img = QImage(cols, rows, pictureFormat(set));
    uchar *bits = img.bits();
    const qsizetype stride = img.bytesPerLine();

    if (set.hasField(FieldColor)) {
        // Every cell, in blocks of columns row by row, so both the
        // column-wise point data and the row-wise image are read and
        // written in runs; a whole column's measured rows are found at once.
        parallelSlices(cols, 64, [&](int c0, int c1) {
            std::vector<std::uint8_t> measured(std::size_t(ColumnBlock) * std::size_t(rows));
            for (int b = c0; b < c1; b += ColumnBlock) {
                const int be = std::min(b + ColumnBlock, c1);
                for (int c = b; c < be; ++c)
                    set.measuredRows(c, measured.data() + std::size_t(c - b) * std::size_t(rows));
                for (int r = 0; r < rows; ++r) {
                    QRgb *line = reinterpret_cast<QRgb *>(bits + stride * r);
                    for (int c = b; c < be; ++c) {
                        const std::uint8_t *rgb = set.color(std::uint32_t(c)) + 3 * std::size_t(r);
                        line[c] = measured[std::size_t(c - b) * std::size_t(rows) + std::size_t(r)]
                                      ? qRgb(rgb[0], rgb[1], rgb[2])
                                      : QRgb(0xFF000000);
                    }
                }
            }
        });
        return;
    }
    if (!set.hasField(FieldIntensity)) {
        img.fill(0);
        return;
    }

    // First pass, unless the caller has it: the reflectance histogram of
    // the measured points, a part per core.
    if (!histogram || histogram->size() != 65536) {
        std::vector<std::uint64_t> counted(65536, 0);
        std::mutex merge;
        parallelClaims(cols, 64, [&](auto claim) {
            // 32-bit counters halve the part a core keeps hot; they go into
            // the 64-bit sum before they can overflow.
            std::vector<std::uint32_t> part(65536, 0);
            std::uint64_t cells = 0;
            auto flush = [&] {
                std::lock_guard g(merge);
                for (std::size_t i = 0; i < part.size(); ++i)
                    counted[i] += part[i];
                std::fill(part.begin(), part.end(), 0);
                cells = 0;
            };
            std::vector<std::uint8_t> measured(static_cast<std::size_t>(rows));
            for (int c0, c1; claim(c0, c1);)
                for (int c = c0; c < c1; ++c) {
                    set.measuredRows(c, measured.data());
                    const std::uint16_t *v = set.intensity(std::uint32_t(c));
                    for (int r = 0; r < rows; ++r)
                        part[v[r]] += measured[std::size_t(r)];
                    if ((cells += std::uint64_t(rows)) > 0xF0000000u)
                        flush();
                }
            flush();
        });
        if (!histogram) {
            paintGrey(img, set, counted, contrastLevel);
            return;
        }
        histogram->swap(counted);
    }
    paintGrey(img, set, *histogram, contrastLevel);
}

void AutoContrastBitmapPainter::paintGrey(QImage &img, const PointSet &set, const std::vector<std::uint64_t> &histogram,
                                          int contrastLevel)
{
    const int cols = set.sizeCols(), rows = set.sizeRows();
    uchar *bits = img.bits();
    const qsizetype stride = img.bytesPerLine();
    // The grey of every reflectance, worked out once.
    std::uint16_t lo, hi;
    contrastRange(histogram, contrastLevel, lo, hi);
    // Black below lo, white from hi, (v - lo) * 255 / (hi - lo) between,
    // the quotient carried from one value to the next (65536 divisions
    // held the threads back on one core).
    std::vector<std::uint8_t> greyOf(65536, 255);
    if (hi > lo) {
        std::fill(greyOf.begin(), greyOf.begin() + lo, std::uint8_t(0));
        const int span = hi - lo;
        int q = 0, rest = 0; // (v - lo) * 255 = q * span + rest
        for (int v = lo; v < hi; ++v) {
            greyOf[std::size_t(v)] = std::uint8_t(q);
            for (rest += 255; rest >= span; rest -= span)
                ++q;
        }
    }
    // The points lie column by column, the picture row by row: a tile of
    // GreyTileCols columns (a cache line of the picture) x GreyTileRows rows
    // is worked out reading each column down as it lies, then its rows go
    // out as whole runs. Writing bytes straight down the picture would touch
    // a cache line (and a page) per point; short tiles would cut the
    // columns' runs.
    const int blocks = (cols + GreyTileCols - 1) / GreyTileCols;
    const std::uint8_t *grey = greyOf.data();
    // Without coordinates a cell is measured where its distance is above 0
    // (as measuredRows has it): read in the same pass as the reflectances,
    // not gathered into bytes first (a third of the painting's work).
    const bool byDistance = !set.xyz(0u) && set.distance(0u);
#if defined(__SSE2__)
    // The table's gather goes a value at a time; the same arithmetic goes
    // 16 at a time.
    const GreyStretch stretch(lo, std::max(1, hi - lo));
#endif
    parallelClaims(blocks, 1, [&, bits, stride, cols, rows, grey, byDistance](auto claim) {
        std::vector<std::uint8_t> tiles(std::size_t(GreyTileCols) * GreyTileStride + GreyTileRows);
        std::uint8_t *tile = tiles.data(), *measured = tile + std::size_t(GreyTileCols) * GreyTileStride;
        for (int b, b1; claim(b, b1);) {
            const int c0 = b * GreyTileCols, width = std::min(GreyTileCols, cols - c0);
            for (int r0 = 0; r0 < rows; r0 += GreyTileRows) {
                const int height = std::min(GreyTileRows, rows - r0);
                for (int k = 0; k < width; ++k) {
                    const std::uint16_t *v = set.intensity(std::uint32_t(c0 + k)) + r0;
                    std::uint8_t *to = tile + std::size_t(k) * GreyTileStride;
                    int r = 0;
                    if (byDistance) {
                        const std::int32_t *d = set.distance(std::uint32_t(c0 + k)) + r0;
#if defined(__SSE2__)
                        if (hi > lo)
                            for (; r + 16 <= height; r += 16)
                                stretch.byDistance(v + r, d + r, to + r);
#endif
                        for (; r < height; ++r)
                            to[r] = grey[v[r]] & std::uint8_t(-int(d[r] > 0));
                        continue;
                    }
                    set.measuredRows(c0 + k, r0, height, measured);
#if defined(__SSE2__)
                    if (hi > lo)
                        for (; r + 16 <= height; r += 16)
                            stretch(v + r, measured + r, to + r);
#endif
                    for (; r < height; ++r)
                        to[r] = grey[v[r]] & std::uint8_t(-int(measured[r] != 0));
                }
                // The tile's rows into the picture, 16 x 16 cells turned at
                // a time in registers where the tile has them.
                for (int r = 0; r < height; r += 16) {
                    const int h = std::min(16, height - r);
                    int k = 0;
#if defined(__SSE2__)
                    if (h == 16)
                        for (; k + 16 <= width; k += 16)
                            transpose16(tile + std::size_t(k) * GreyTileStride + r, GreyTileStride,
                                        bits + qsizetype(r0 + r) * stride + c0 + k, stride);
#endif
                    for (int i = 0; i < h; ++i) {
                        uchar *line = bits + qsizetype(r0 + r + i) * stride + c0;
                        const std::uint8_t *from = tile + r + i;
                        for (int j = k; j < width; ++j)
                            line[j] = from[std::size_t(j) * GreyTileStride];
                    }
                }
            }
        }
    });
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
