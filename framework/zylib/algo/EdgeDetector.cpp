/*
 * Builds a grey picture from a scan, finds strong edge pixels in it and traces an edge from pixel
 * to pixel. The detector and the follower both get their picture through setPointSource(), which
 * has to come first: without a picture their searches return 1. A start point found by the
 * detector can be handed to follow(), which walks over neighbouring pixels and leaves the result
 * in its path. Tracing only reads the mark grid, so marking finished pieces is up to the caller.
 */
#include "EdgeDetector.h"

#include <zylib/scan/PointSet.h>
#include <zylib/scan/PtSelection.h>
#include <zylib/storage/ScanDataInterf.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>

namespace Zyv4m8p0i23502t0 {

// The counts are rounded up so that a partial last cell is covered: 10 columns in cells of 4 give
// (10 + 3) / 4 = 3. They use m_cellSize, which must therefore stay declared before them.
MarkGridPosition::MarkGridPosition(int cols, int rows, int cellSize)
    : m_cellSize(std::max(cellSize, 1)),
      m_countX(std::max(0, (cols + m_cellSize - 1) / m_cellSize)),
      m_countY(std::max(0, (rows + m_cellSize - 1) / m_cellSize)),
      m_bits(std::size_t(m_countX) * std::size_t(m_countY), false)
{
}

bool MarkGridPosition::cellIndex(QPoint pixel, std::size_t &index) const
{
    const int dx = pixel.x() - m_origin.x(), dy = pixel.y() - m_origin.y();
    // Tested before the division, which rounds toward zero and would put -1 into cell 0.
    if (dx < 0 || dy < 0)
        return false;
    const int cx = dx / m_cellSize, cy = dy / m_cellSize;
    if (cx >= m_countX || cy >= m_countY)
        return false;
    index = std::size_t(cx) * std::size_t(m_countY) + std::size_t(cy);
    return true;
}

bool MarkGridPosition::isMarked(QPoint pixel) const
{
    std::size_t i;
    return cellIndex(pixel, i) && m_bits[i];
}

void MarkGridPosition::mark(QPoint pixel, bool on)
{
    std::size_t i;
    if (cellIndex(pixel, i))
        m_bits[i] = on;
}

// ---- the picture

std::shared_ptr<const EdgeImage> EdgeImage::of(PtSelectionBase *selection)
{
    ScanDataInterf *data = selection ? selection->getScanDataInterf() : nullptr;
    const PointSet *points = data ? data->getPointSet() : nullptr;
    if (!points)
        return nullptr;
    // The detector and the follower of one tool read the same picture: the
    // last one made is kept while someone uses it.
    static std::mutex mutex;
    // Weak, so that the cache does not keep a picture alive once its last user lets go.
    static std::weak_ptr<const EdgeImage> last;
    // Held while a picture is built as well, so a second caller waits and can then share it.
    std::lock_guard g(mutex);
    if (auto kept = last.lock(); kept && kept->m_key == points && kept->m_cols == points->sizeCols() &&
                                 kept->m_rows == points->sizeRows())
        return kept;
    auto img = std::make_shared<EdgeImage>();
    img->m_key = points;
    img->m_cols = points->sizeCols();
    img->m_rows = points->sizeRows();
    img->grey.assign(std::size_t(img->m_cols) * std::size_t(img->m_rows), 0.0f);
    const bool colour = points->hasField(FieldColor);
    for (int c = 0; c < img->m_cols; ++c) {
        const std::uint8_t *rgb = colour ? points->color(std::uint32_t(c)) : nullptr;
        // The 16-bit reflectance is divided by 256 below, which brings it to the 0 to 255 range of
        // the colours, so one threshold serves both.
        const std::uint16_t *inten = points->intensity(std::uint32_t(c));
        for (int r = 0; r < img->m_rows; ++r) {
            float v = 0;
            if (points->isPoint(c, r)) {
                if (rgb)
                    v = 0.299f * rgb[3 * r] + 0.587f * rgb[3 * r + 1] + 0.114f * rgb[3 * r + 2];
                else if (inten)
                    v = float(inten[r]) / 256.0f;
            }
            // Cells without a point are stored as 0, so the rim of a hole can count as an edge.
            img->grey[std::size_t(c) * std::size_t(img->m_rows) + std::size_t(r)] = v;
        }
    }
    last = img;
    return img;
}

QPointF EdgeImage::gradient(QPoint p) const
{
    const int x = p.x(), y = p.y();
    if (x < 1 || y < 1 || x >= m_cols - 1 || y >= m_rows - 1)
        return QPointF();
    const double gx = (at(x + 1, y - 1) + 2 * at(x + 1, y) + at(x + 1, y + 1)) -
                      (at(x - 1, y - 1) + 2 * at(x - 1, y) + at(x - 1, y + 1));
    const double gy = (at(x - 1, y + 1) + 2 * at(x, y + 1) + at(x + 1, y + 1)) -
                      (at(x - 1, y - 1) + 2 * at(x, y - 1) + at(x + 1, y - 1));
    // The weights on each side add up to 4, so a step from 0 on one side to 100 on the other gives
    // 100.
    return QPointF(gx / 4, gy / 4);
}

double EdgeImage::strength(QPoint p) const
{
    const QPointF g = gradient(p);
    return std::hypot(g.x(), g.y());
}

namespace {

// The unit vector along the edge (the gradient turned a quarter), pointing
// the way of `toward` where that is given.
QPointF tangentOf(QPointF g, QPointF toward = QPointF())
{
    const double len = std::hypot(g.x(), g.y());
    if (len <= 0)
        return QPointF();
    // A gradient of (10, 0) gives (0, 1). Without `toward` the product below is 0 and the sign
    // stays.
    QPointF t(-g.y() / len, g.x() / len);
    if (t.x() * toward.x() + t.y() * toward.y() < 0)
        t = -t;
    return t;
}

} // namespace

// ---- detector

EdgeDetector::Settings &EdgeDetector::settings()
{
    static Settings s;
    return s;
}

void EdgeDetector::setPointSource(PtSelectionBase *selection)
{
    m_image = EdgeImage::of(selection);
}

int EdgeDetector::bestWithin(QPoint pixel, int radius, EdgePoint *out) const
{
    if (!m_image || radius < 0)
        return 1;
    const double threshold = settings().threshold;
    double best = -1;
    int bestDist = 0;
    QPoint at;
    for (int dx = -radius; dx <= radius; ++dx)
        for (int dy = -radius; dy <= radius; ++dy) {
            const int d2 = dx * dx + dy * dy;
            // Keeps the search area round: at radius 2 the offset (2, 1) gives 5 > 4 and is
            // skipped.
            if (d2 > radius * radius)
                continue;
            const QPoint p(pixel.x() + dx, pixel.y() + dy);
            if (!m_image->contains(p))
                continue;
            const double s = m_image->strength(p);
            if (s < threshold)
                continue;
            // Strengths within 1e-9 count as equal, and the nearer pixel then wins whatever the
            // loop order.
            if (s > best + 1e-9 || (std::fabs(s - best) <= 1e-9 && d2 < bestDist)) {
                best = s;
                bestDist = d2;
                at = p;
            }
        }
    if (best < 0)
        return 1;
    if (out) {
        out->pos = at;
        out->strength = best;
        out->dir = tangentOf(m_image->gradient(at));
    }
    return 0;
}

int EdgeDetector::searchForEdgePt(QPoint pixel, EdgePoint *out) const
{
    return bestWithin(pixel, int(std::lround(std::max(tuning, 0.0))), out);
}

int EdgeDetector::checkEdgePtStart(QPoint pixel, QPointF direction, int radius, EdgePoint *out) const
{
    EdgePoint e;
    if (bestWithin(pixel, radius, &e) != 0)
        return 1;
    // bestWithin() leaves open which way along the edge its direction points; here it is turned to
    // the side asked for.
    e.dir = tangentOf(m_image->gradient(e.pos), direction);
    if (out)
        *out = e;
    return 0;
}

// ---- follower

void FollowEdge::setPointSource(PtSelectionBase *selection)
{
    m_image = EdgeImage::of(selection);
}

void FollowEdge::setTarget(QPoint target, bool on)
{
    m_target = target;
    m_hasTarget = on;
}

int FollowEdge::follow(const EdgePoint &start)
{
    m_path.clear();
    if (!m_image || !m_image->contains(start.pos))
        return 1;
    // Tracing carries on down to half the threshold, 20 for a threshold of 40, so that a weaker
    // stretch does not end the edge.
    const double keepOn = EdgeDetector::settings().threshold * 0.5;
    auto dist = [&](QPoint p) { return std::hypot(double(p.x() - m_target.x()), double(p.y() - m_target.y())); };
    QPointF toward = m_hasTarget ? QPointF(m_target - start.pos) : start.dir;
    QPointF dir = tangentOf(m_image->gradient(start.pos), toward);
    if (dir.isNull())
        dir = start.dir;
    if (dir.isNull())
        return 1;
    QPoint at = start.pos;
    std::set<std::pair<int, int>> seen{{at.x(), at.y()}};
    const double startDist = m_hasTarget ? dist(at) : 0;
    // Leaves room for a winding edge: a target 30 pixels away allows 4 * 30 + 20 = 140 steps.
    const int maxSteps = m_hasTarget ? int(4 * startDist) + 20 : 2000;
    double bestDist = startDist;
    int sinceBest = 0;
    for (int step = 0; step < maxSteps; ++step) {
        if (m_hasTarget && dist(at) <= 1.0)
            break;
        // The neighbour ahead (at most 45 degrees off the edge's direction)
        // with the strongest edge.
        QPoint next;
        double best = -1;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy) {
                if (!dx && !dy)
                    continue;
                const QPoint p(at.x() + dx, at.y() + dy);
                if (!m_image->contains(p) || seen.count({p.x(), p.y()}) || (m_grid && m_grid->isMarked(p)))
                    continue;
                // The cosine is 1 straight ahead and about 0.707 at 45 degrees, so the limit of
                // 0.7 just lets that angle through.
                const double cosA = (dx * dir.x() + dy * dir.y()) / std::hypot(double(dx), double(dy));
                if (cosA < 0.7)
                    continue;
                // Favours going straight on: at 45 degrees a strength counts for only about 0.93
                // of its value.
                const double s = m_image->strength(p) * (0.75 + 0.25 * cosA);
                if (s > best) {
                    best = s;
                    next = p;
                }
            }
        // `next` is set only when `best` is no longer negative, so that is tested first. The limit
        // applies to the plain strength, without the weighting for direction.
        if (best < 0 || m_image->strength(next) < keepOn)
            break;
        // Oriented by the previous direction, so that the sign of the gradient cannot send the
        // trace backwards.
        const QPointF t = tangentOf(m_image->gradient(next), dir);
        if (!t.isNull())
            dir = t;
        at = next;
        seen.insert({at.x(), at.y()});
        m_path.push_back({at, dir, m_image->strength(at)});
        if (m_hasTarget) {
            // An edge that leads away from the target is not followed far.
            const double d = dist(at);
            // Only a new smallest distance resets the count; the eleventh step in a row without
            // one ends the trace.
            if (d < bestDist - 1e-9) {
                bestDist = d;
                sinceBest = 0;
            } else if (++sinceBest > 10) {
                break;
            }
        }
    }
    // What was traced beyond the point nearest the target is dropped.
    if (m_hasTarget && !m_path.empty()) {
        // Counts the pixels to keep. If none came nearer than the start it stays 0, and the whole
        // path is dropped.
        std::size_t keep = 0;
        double d = startDist;
        for (std::size_t i = 0; i < m_path.size(); ++i)
            if (dist(m_path[i].pos) < d) {
                d = dist(m_path[i].pos);
                keep = i + 1;
            }
        m_path.resize(keep);
    }
    // A start already within one pixel of the target also ends here, with an empty path and 1.
    return m_path.empty() ? 1 : 0;
}

} // namespace Zyv4m8p0i23502t0
